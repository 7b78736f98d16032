#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace app {

// The tools of the workspace's tool column, in this order. The names are what
// the remembered pane state stores and what the toolbar items of a tool are called.
enum class WorkspaceTool { search, memo, ai, dataSync, imageGallery, duplicateCleanup, eventTrash, dateCalculator };

namespace workspace_tool {

inline constexpr std::array<WorkspaceTool, 8> kAll = {
    WorkspaceTool::search,       WorkspaceTool::memo,       WorkspaceTool::ai,
    WorkspaceTool::dataSync,     WorkspaceTool::imageGallery, WorkspaceTool::duplicateCleanup,
    WorkspaceTool::eventTrash,   WorkspaceTool::dateCalculator,
};

inline QString name(WorkspaceTool tool)
{
    switch (tool) {
    case WorkspaceTool::search: return QStringLiteral("search");
    case WorkspaceTool::memo: return QStringLiteral("memo");
    case WorkspaceTool::ai: return QStringLiteral("ai");
    case WorkspaceTool::dataSync: return QStringLiteral("dataSync");
    case WorkspaceTool::imageGallery: return QStringLiteral("imageGallery");
    case WorkspaceTool::duplicateCleanup: return QStringLiteral("duplicateCleanup");
    case WorkspaceTool::eventTrash: return QStringLiteral("eventTrash");
    case WorkspaceTool::dateCalculator: return QStringLiteral("dateCalculator");
    }
    return QStringLiteral("search");
}

// The first tool of that name; none for any other text.
inline std::optional<WorkspaceTool> fromName(QStringView text)
{
    for (WorkspaceTool tool : kAll)
        if (name(tool) == text)
            return tool;
    return std::nullopt;
}

} // namespace workspace_tool
} // namespace app
