#include "shared/presentation/web_view/web_view_gl_context.h"

#include <QCoreApplication>
#include <QOpenGLContext>

QT_BEGIN_NAMESPACE
// Qt's own setter of the global share context (exported by Qt GUI, used by
// Qt WebEngine), without a public declaration.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE

namespace {

QOpenGLContext *g_webViewGlContext = nullptr;

void releaseWebViewGlContext()
{
    qt_gl_set_global_share_context(nullptr);
    delete g_webViewGlContext;
    g_webViewGlContext = nullptr;
}

} // namespace

void ensureWebViewGlContext()
{
    if (QOpenGLContext::globalShareContext())
        return;
    g_webViewGlContext = new QOpenGLContext;
    g_webViewGlContext->create();
    qt_gl_set_global_share_context(g_webViewGlContext);
    qAddPostRoutine(releaseWebViewGlContext);
}
