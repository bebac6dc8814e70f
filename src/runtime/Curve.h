#ifndef DEMO_CURVE_H
#define DEMO_CURVE_H

// Keyframe curve of one animated value. Points are added in seconds and,
// when the effect element closes, prepare() maps them onto the effect's
// progress (0 at its start, 1 at its end).
class Curve {
public:
    static const int max_points = 4096;

    enum Kind { linear = 1, autospline = 3, line = 4 };

    Curve() : count(0) {}
    virtual ~Curve() {}
    virtual void add_point(float time, float value) = 0;
    virtual void prepare(float start, float length) = 0;
    virtual float evaluate(float x) = 0;
    virtual int kind() = 0;

    float times[max_points];
    float values[max_points];
    int count;

protected:
    void append(int limit, float time, float value);
    void normalise_and_sort(float start, float length);
    // The first segment's line, for x before the first point.
    float extend_first(float x) const;
};

class LinearCurve : public Curve {
public:
    LinearCurve() : cursor(0) {}
    void add_point(float time, float value) override;
    void prepare(float start, float length) override;
    float evaluate(float x) override;
    int kind() override { return linear; }

    int cursor;
};

class AutoSplineCurve : public Curve {
public:
    static const int max_spline_points = 256;

    void add_point(float time, float value) override;
    void prepare(float start, float length) override;
    float evaluate(float x) override;
    int kind() override { return autospline; }

    float tangents[max_spline_points];
};

class LineCurve : public Curve {
public:
    LineCurve() : base(0), slope(0) {}
    void add_point(float time, float value) override;
    void prepare(float start, float length) override;
    float evaluate(float x) override { return slope * x + base; }
    int kind() override { return line; }

    float base;
    float slope;
};

#endif
