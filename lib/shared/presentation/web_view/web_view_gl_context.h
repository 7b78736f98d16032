#pragma once

// The web view (Qt WebEngine) draws through OpenGL contexts shared with one
// global context, which must exist before its first page. Asked for with
// Qt::AA_ShareOpenGLContexts before the application exists, Qt creates that
// context inside the application's constructor: under software OpenGL
// hundreds of milliseconds before the first frame, for a web view that may
// never open. The web view creates it itself instead, when its browser
// environment is first made. (The attribute cannot follow later: Qt warns
// that it comes too late, and the web view needs only the context.)

// Once; nothing when a global context exists already.
void ensureWebViewGlContext();
