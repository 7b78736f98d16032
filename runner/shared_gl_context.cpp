#include "runner/shared_gl_context.h"

#include <QCoreApplication>
#include <QOpenGLContext>

QT_BEGIN_NAMESPACE
// Qt's own setter of the global share context (exported by Qt GUI, used by
// Qt WebEngine), without a public declaration.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE

namespace runner {

namespace {

QOpenGLContext *g_sharedContext = nullptr;

void releaseSharedContext()
{
    qt_gl_set_global_share_context(nullptr);
    delete g_sharedContext;
    g_sharedContext = nullptr;
}

} // namespace

void CreateSharedOpenGLContext()
{
    if (QOpenGLContext::globalShareContext())
        return;
    g_sharedContext = new QOpenGLContext;
    g_sharedContext->create();
    qt_gl_set_global_share_context(g_sharedContext);
    qAddPostRoutine(releaseSharedContext);
}

} // namespace runner
