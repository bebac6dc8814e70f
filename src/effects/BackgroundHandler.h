#ifndef DEMO_BACKGROUNDHANDLER_H
#define DEMO_BACKGROUNDHANDLER_H

#include "Event.h"

#include <cstdint>

class Image;

// The "background" element: a picture shown pixel for pixel, cut into
// power-of-two tiles no larger than the GL allows, faded by a curve.
class BackgroundHandler : public Event {
public:
    static const int sizes = 30;

    BackgroundHandler(Demo* demo, const char* title, const char* element, ParamMap* attributes);
    ~BackgroundHandler() override;
    void frame(float progress) override;

    uint32_t* tiles;
    int width;
    int height;
    int column_counts[sizes];
    int row_counts[sizes];
    int tile_columns;
    int tile_rows;
    int xoffs;
    int yoffs;
    int screenwidth;
    int screenheight;

private:
    void read_placement(const char* element, ParamMap* attributes);
    void plan_tiles(int max);
    void upload_tiles(Image* picture);
    void delete_tiles();
};

#endif
