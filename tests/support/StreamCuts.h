// One recorded conversation delivered to a reader of a byte stream in many
// ways: whole, a byte at a time, cut at every message boundary, cut once at
// each offset around each boundary, and in seeded random pieces. A reader that
// reassembles what it reads does the same thing for every delivery. The
// feeding of an in-process socket reader a piece at a time, and a slow peer
// for writers, are in SocketCuts.h.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace streamcuts {

// The bytes a peer sends, with the offsets where each of its messages ends.
struct Conversation {
    std::string bytes;
    std::vector<std::size_t> boundaries;

    Conversation& add(std::string_view message)
    {
        bytes.append(message);
        boundaries.push_back(bytes.size());
        return *this;
    }
    template <class Bytes> Conversation& addBytes(const Bytes& message)
    {
        return add(std::string_view(reinterpret_cast<const char*>(message.data()), std::size_t(message.size())));
    }
};

// One way of delivering the conversation: the offsets after which a piece ends.
struct Delivery {
    std::string name;
    std::vector<std::size_t> cuts;

    std::vector<std::string_view> pieces(std::string_view bytes) const
    {
        std::vector<std::string_view> out;
        std::size_t from = 0;
        for (std::size_t cut : cuts) {
            out.push_back(bytes.substr(from, cut - from));
            from = cut;
        }
        out.push_back(bytes.substr(from));
        return out;
    }
};

struct Options {
    // Runs of random pieces; VQ_STREAM_CUTS_RUNS gives more.
    int randomRuns = 6;
    // The first run's seed; VQ_STREAM_CUTS_SEED gives another.
    std::uint32_t seed = 1;
    std::size_t largestRandomPiece = 48;
    // Off for long conversations whose reader takes a turn per piece.
    bool byteByByte = true;
};

inline std::uint32_t environmentNumber(const char* name, std::uint32_t fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::uint32_t(std::strtoul(text, nullptr, 10)) : fallback;
}

inline std::vector<Delivery> deliveries(const Conversation& c, const Options& o = {})
{
    const std::size_t size = c.bytes.size();
    std::vector<Delivery> list;
    const auto add = [&](std::string name, std::set<std::size_t> cuts) {
        std::vector<std::size_t> inside;
        for (std::size_t cut : cuts) {
            if (cut > 0 && cut < size)
                inside.push_back(cut);
        }
        for (const Delivery& d : list) {
            if (d.cuts == inside)
                return;
        }
        list.push_back({std::move(name), std::move(inside)});
    };
    add("whole", {});
    std::set<std::size_t> boundaries(c.boundaries.begin(), c.boundaries.end());
    add("at every message boundary", boundaries);
    for (std::size_t b : c.boundaries) {
        for (int d = -2; d <= 2; ++d) {
            if (std::ptrdiff_t(b) + d > 0)
                add("once at " + std::to_string(b + d) + " (boundary " + std::to_string(b) + (d < 0 ? " " : " +")
                        + std::to_string(d) + ")",
                    {std::size_t(std::ptrdiff_t(b) + d)});
        }
    }
    if (o.byteByByte) {
        std::set<std::size_t> all;
        for (std::size_t i = 1; i < size; ++i)
            all.insert(i);
        add("a byte at a time", all);
    }
    const std::uint32_t seed = environmentNumber("VQ_STREAM_CUTS_SEED", o.seed);
    const int runs = int(environmentNumber("VQ_STREAM_CUTS_RUNS", std::uint32_t(o.randomRuns)));
    for (int run = 0; run < runs; ++run) {
        std::mt19937 random(seed + std::uint32_t(run));
        // Mostly small pieces, which cut headers and length fields, with some up to the largest.
        std::set<std::size_t> cuts;
        for (std::size_t at = 0;;) {
            const std::size_t largest = random() % 3 == 0 ? o.largestRandomPiece : 5;
            at += 1 + random() % std::max<std::size_t>(largest, 1);
            if (at >= size)
                break;
            cuts.insert(at);
        }
        add("random pieces, seed " + std::to_string(seed + std::uint32_t(run)), cuts);
    }
    return list;
}

inline std::string describeCuts(const Delivery& d)
{
    std::string text = d.name + " [";
    for (std::size_t i = 0; i < d.cuts.size() && i < 40; ++i)
        text += (i ? " " : "") + std::to_string(d.cuts[i]);
    return text + (d.cuts.size() > 40 ? " ...]" : "]");
}

// Runs every delivery through `run`, which gives a new reader the pieces
// through its real read path and answers what it did (the messages it
// decoded, its state, what it answered) as text. Each must be `expected`.
inline void expectSameOutcome(const Conversation& c, const std::string& expected,
                              const std::function<std::string(const std::vector<std::string_view>&)>& run,
                              const Options& o = {})
{
    int failures = 0;
    for (const Delivery& d : deliveries(c, o)) {
        const std::string outcome = run(d.pieces(c.bytes));
        EXPECT_EQ(outcome, expected) << "delivery: " << describeCuts(d);
        if (outcome != expected && ++failures == 3) {
            ADD_FAILURE() << "further deliveries not tried";
            return;
        }
    }
}

} // namespace streamcuts
