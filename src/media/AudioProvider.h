#ifndef DEMO_AUDIOPROVIDER_H
#define DEMO_AUDIOPROVIDER_H

// A source of PCM: 44100 Hz, 2 channels, 16-bit signed little-endian.
class AudioProvider {
public:
    virtual ~AudioProvider() {}
    // Up to length bytes; 0 at the end of the music.
    virtual int read(char* buffer, int length) = 0;
};

#endif
