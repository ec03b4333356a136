// The screens program's catalogue: every window and view of the application in
// its main states, each rendered to build/screens/<name>.png.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace screens {

struct Screen {
    QString name;       // file name without ".png"
    QString what;       // the view and its state, for docs/screens.md
    std::function<std::unique_ptr<QWidget>()> make;  // a top-level widget, sized
    bool gl = false;    // drawn with OpenGL: rendered on a private X server
};

// Adds a screen; the return value only lets registration run at static start-up.
int add(Screen screen);
const std::vector<Screen>& all();

// Keeps what a screen's window needs, its controller for example, until the
// program has drawn and deleted the window; the program then deletes them.
// Controllers that free their own window through a guarded pointer find it
// already gone by then.
void keep(std::shared_ptr<void> owner);
template <class T>
T* keep(T* owner)
{
    keep(std::shared_ptr<void>(owner));
    return owner;
}
// Deletes what keep() holds, newest first.
void releaseKept();

}  // namespace screens

// Defines a screen in a *_screens.cpp file of this folder:
//   VQ_SCREEN(cellNormal, "cell_dashboard_0", "dashboard cell, state 0") { ...; return widget; }
#define VQ_SCREEN(id, name, what)                                                   \
    static std::unique_ptr<QWidget> id##_make();                                    \
    static const int id##_registered = ::screens::add({name, what, &id##_make});   \
    static std::unique_ptr<QWidget> id##_make()

// The same for a view drawn with OpenGL, which the offscreen platform cannot
// show: the program renders these in a second pass on a private X server.
#define VQ_GL_SCREEN(id, name, what)                                                      \
    static std::unique_ptr<QWidget> id##_make();                                          \
    static const int id##_registered = ::screens::add({name, what, &id##_make, true});   \
    static std::unique_ptr<QWidget> id##_make()
