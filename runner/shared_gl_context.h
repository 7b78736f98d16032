#pragma once

// The module's web view (Qt WebEngine) draws through OpenGL contexts shared
// with one global context, which must exist before its first page. Asked for
// with Qt::AA_ShareOpenGLContexts before the application exists, Qt creates
// that context inside the application's constructor: under software OpenGL
// hundreds of milliseconds before the first frame. The host creates it itself
// instead, once the main window's first frame is on the screen, before
// anything can open a web view. (The attribute cannot follow later: Qt warns
// that it comes too late, and the web view needs only the context.)
namespace runner {

// Once; nothing when a global context exists already.
void CreateSharedOpenGLContext();

} // namespace runner
