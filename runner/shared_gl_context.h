#pragma once

// The module's web view (Qt WebEngine) draws through OpenGL contexts shared
// with one global context, and expects Qt::AA_ShareOpenGLContexts by the time
// it is loaded. Set before the application exists, that attribute has Qt
// create the global context inside the application's constructor: under
// software OpenGL hundreds of milliseconds before the first frame. The host
// sets the attribute once the application exists, before its loop runs (Qt
// then creates nothing), and creates the global context itself after the main
// window's first frame is on the screen, before anything can open a web view.
namespace runner {

// Between the application's constructor and its loop.
void PrepareSharedOpenGLContexts();
// Once; nothing when a global context exists already.
void CreateSharedOpenGLContext();

} // namespace runner
