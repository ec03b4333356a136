// One decoded picture as the pipeline keeps it: its three 4:2:0 planes with
// their row strides, never changed once made, so the renderer, the view and
// a capture may share it.
#pragma once

#include <QByteArray>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>

struct AVFrame;

struct PSSPicture {
    int width = 0;
    int height = 0;
    // Y, U, V. For a picture made from a decoded frame they are views of the
    // decoder's own buffers, valid as long as the picture lives: read them
    // through the picture, never keep a plane apart from it.
    std::array<QByteArray, 3> planes;
    std::array<int, 3> strides{};
    std::uint64_t sequence = 0; // decode order within the session

    int planeWidth(int plane) const { return plane == 0 ? width : (width + 1) / 2; }
    int planeHeight(int plane) const { return plane == 0 ? height : (height + 1) / 2; }

    // Takes a reference to an 8-bit 4:2:0 decoded picture rather than a copy
    // of its bytes (a decoder never writes a picture again once it is out);
    // null for any other layout.
    static std::shared_ptr<const PSSPicture> fromFrame(const AVFrame* frame, std::uint64_t sequence);

private:
    std::shared_ptr<const AVFrame> m_frame; // owns the planes' bytes
};
