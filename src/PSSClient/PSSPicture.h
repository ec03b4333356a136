// One decoded picture as the pipeline keeps it: copies of its three 4:2:0
// planes with their row strides, never changed once made, so the renderer,
// the view and a capture may share it.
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
    std::array<QByteArray, 3> planes; // Y, U, V
    std::array<int, 3> strides{};
    std::uint64_t sequence = 0; // decode order within the session

    int planeWidth(int plane) const { return plane == 0 ? width : (width + 1) / 2; }
    int planeHeight(int plane) const { return plane == 0 ? height : (height + 1) / 2; }

    // Copies an 8-bit 4:2:0 picture; null for any other layout.
    static std::shared_ptr<const PSSPicture> copyOf(const AVFrame* frame, std::uint64_t sequence);
};
