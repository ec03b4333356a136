/*
 * Asks the X server questions over one xcb connection and turns its replies into Qt values. The
 * cookie read from the authority file goes into the connection, and that connection is then passed
 * to each query; nothing is kept here between calls. Replies go through one owning wrapper, so
 * early returns free them too. A request that fails yields an empty or zero value instead of an
 * error, as a window may vanish between two requests.
 */
#include "XDisplay.h"

#include <QFile>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace programtest {
namespace {

// xcb allocates replies with malloc, so they must be released with free, not delete.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> owned(T* reply)
{
    return Reply<T>(reply, &std::free);
}

// Reads at most 4096 four-byte units (16384 bytes); a longer value is cut. A property stored under
// another type than the one asked for comes back with no bytes, so it reads as empty.
QByteArray property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    if (name == XCB_ATOM_NONE)
        return {};
    auto reply = owned(xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 4096), nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

// Depth-first, a window before its descendants. depth is the level of parent's children, counted
// from 1: with maxDepth 1 the root's children are looked at and none of theirs.
void collect(xcb_connection_t* c, xcb_window_t parent, int depth, int maxDepth,
             const std::function<bool(xcb_window_t)>& keep, std::vector<xcb_window_t>* found)
{
    // Must outlive the loops below, recursion included: children points into this reply.
    auto tree = owned(xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr));
    if (!tree)
        return;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // Every child's attributes asked at once, then read.
    std::vector<xcb_get_window_attributes_cookie_t> asked(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        asked[size_t(i)] = xcb_get_window_attributes(c, children[i]);
    for (int i = 0; i < count; ++i) {
        auto attributes = owned(xcb_get_window_attributes_reply(c, asked[size_t(i)], nullptr));
        // A child of an unmapped window is never viewable: its subtree is skipped.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        // A window that keep() turns down is still descended into, so a match inside it is found.
        if (!keep || keep(children[i]))
            found->push_back(children[i]);
        if (maxDepth == 0 || depth < maxDepth)
            collect(c, children[i], depth + 1, maxDepth, keep, found);
    }
}

} // namespace

// An entry is a two-byte family, then four fields, each led by its length: address, display
// number, protocol name and the cookie. The loop leaves the fourth in field; a truncated file
// gives an empty result.
QByteArray cookieOf(const QString& authorityFile)
{
    QFile file(authorityFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray entry = file.readAll();
    qsizetype at = 2; // the family
    QByteArray field;
    for (int i = 0; i < 4; ++i) {
        if (at + 2 > entry.size())
            return {};
        // High byte first: 0x00 0x10 is 16. Without the uchar casts a byte from 0x80 up could turn
        // negative.
        const int length = (uchar(entry[at]) << 8) | uchar(entry[at + 1]);
        at += 2;
        if (at + length > entry.size())
            return {};
        field = entry.mid(at, length);
        at += length;
    }
    return field;
}

xcb_connection_t* connectToDisplay(const QByteArray& display, const QByteArray& cookie)
{
    static char kName[] = "MIT-MAGIC-COOKIE-1";
    xcb_auth_info_t auth{int(sizeof kName - 1), kName, int(cookie.size()), const_cast<char*>(cookie.constData())};
    return xcb_connect_to_display_with_auth_info(display.constData(), &auth, nullptr);
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    // The 0 has the server create a missing atom, so an unknown name still gives a valid one and a
    // property lookup with it just finds nothing.
    auto reply = owned(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

namespace xdisplay {

std::vector<xcb_window_t> viewableWindows(xcb_connection_t* c, int maxDepth, const std::function<bool(xcb_window_t)>& keep)
{
    std::vector<xcb_window_t> found;
    collect(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, 1, maxDepth, keep, &found);
    return found;
}

QRect geometry(xcb_connection_t* c, xcb_window_t window)
{
    auto geometry = owned(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!geometry)
        return {};
    QPoint at(geometry->x, geometry->y);
    // A window inside another: its place on the screen, not in its parent.
    auto tree = owned(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    // Directly under the root, the parent's coordinates are already the screen's.
    if (tree && tree->parent != tree->root) {
        auto moved = owned(xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, tree->root, 0, 0), nullptr));
        if (moved)
            at = QPoint(moved->dst_x, moved->dst_y);
    }
    return QRect(at, QSize(geometry->width, geometry->height));
}

QString title(xcb_connection_t* c, xcb_window_t window)
{
    const QByteArray name = property(c, window, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"));
    if (!name.isEmpty())
        return QString::fromUtf8(name);
    // Any type is accepted, as WM_NAME is not bound to one encoding.
    return QString::fromLocal8Bit(property(c, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY));
}

qint64 processOf(xcb_connection_t* c, xcb_window_t window)
{
    const QByteArray pid = property(c, window, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL);
    if (pid.size() < 4)
        return 0;
    quint32 value = 0;
    // The value arrives in the client's byte order, so a plain copy suffices.
    std::memcpy(&value, pid.constData(), sizeof value);
    return value;
}

QImage rootImage(xcb_connection_t* c)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto image = owned(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, screen->width_in_pixels, screen->height_in_pixels, ~0u),
        nullptr));
    // The suite's displays are 24 bits deep, 32 bits a pixel, blue in the low byte.
    if (!image || image->depth != 24
        || xcb_get_image_data_length(image.get()) < screen->width_in_pixels * screen->height_in_pixels * 4)
        return {};
    QImage result(screen->width_in_pixels, screen->height_in_pixels, QImage::Format_RGB32);
    const auto* pixels = reinterpret_cast<const quint32*>(xcb_get_image_data(image.get()));
    for (int y = 0; y < result.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(result.scanLine(y));
        // The top byte is unused at depth 24 and is set to opaque: 0x00123456 becomes 0xff123456.
        // Rows of 32-bit pixels have no padding, so y * width + x finds the pixel.
        for (int x = 0; x < result.width(); ++x)
            line[x] = 0xff000000u | pixels[y * result.width() + x];
    }
    return result;
}

} // namespace xdisplay
} // namespace programtest
