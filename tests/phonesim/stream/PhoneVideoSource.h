// The simulated phone's screen: 75 % colour bars with a moving box in a strip
// along the bottom, any size, encoded to raw H.264 (Annex B) by libx264
// through libavcodec, one access unit per picture.
#pragma once

#include <QByteArray>
#include <QColor>

#include <memory>
#include <vector>

namespace phonesim {

class PhoneVideoSource {
public:
    struct Options {
        int width = 640;
        int height = 360;
        int fps = 30;
        int keyint = 30; // pictures from one I picture to the next
        int bitrateKbps = 0; // 0: constant quality
        int slices = 0; // slices a picture, each on a thread of its own; 0: one per processor
    };

    explicit PhoneVideoSource(const Options& options);
    ~PhoneVideoSource();
    PhoneVideoSource(const PhoneVideoSource&) = delete;
    PhoneVideoSource& operator=(const PhoneVideoSource&) = delete;

    bool isValid() const;
    const Options& options() const { return m_options; }

    // The next picture's access unit (with the parameter sets before every I picture).
    QByteArray nextAccessUnit();
    // Count access units at once.
    QByteArray accessUnits(int count);

    // The eight 75 % bars from left to right: white, yellow, cyan, green,
    // magenta, red, blue, black.
    static std::vector<QColor> barColours();
    // The bars take the top rows down to this fraction of the height.
    static constexpr double BarsHeightFraction = 0.75;

private:
    struct Encoder;
    Options m_options;
    std::unique_ptr<Encoder> m_encoder;
};

} // namespace phonesim
