/*
 * Builds the chat page once, a header above a scrolling column, and refills the column from the
 * conversation store. The constructor and the store's listener only mark the view as needing a
 * rebuild; rebuild() then discards the old labels and creates one per message. Without a store, or
 * before it has loaded, the column stays empty.
 */
#include "shared/presentation/ai/ai_chat_screen.h"

#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/page_header.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/services/ai/ai_conversation_store.h"
#include "shared/utils/json.h"

#include <QScrollArea>
#include <QVBoxLayout>

AiChatScreen::AiChatScreen(Config config, QWidget *parent) : ui::View(parent), config_(std::move(config))
{
    setObjectName(QStringLiteral("ai-chat-screen"));
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *header = new PageHeader(this);
    header->setTitle(viewStrings(this).t(QStringLiteral("ui.ai.chat.title")));
    layout->addWidget(header);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *list = new QWidget(scroll);
    messages_ = new QVBoxLayout(list);
    messages_->setContentsMargins(16, 12, 16, 12);
    messages_->setSpacing(12);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);
    // The listener captures this, so its subscription is held by the screen itself.
    if (config_.store)
        storeListener_ = config_.store->listen([this] { markNeedsRebuild(); });
    markNeedsRebuild();
}

AiChatScreen::~AiChatScreen() = default;

void AiChatScreen::rebuild()
{
    // A layout item does not own its widget, so both are deleted. The closing stretch has no
    // widget, and deleting null does nothing.
    while (QLayoutItem *item = messages_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (config_.store && config_.store->isLoaded()) {
        for (const Json &message : config_.store->current().messages()) {
            // Any role other than "user", a missing one included, is shown as the assistant's.
            const bool mine = json::optString(message, "role") == QLatin1String("user");
            auto *label = new PlainLabel(json::optString(message, "text").value_or(QString()));
            label->setObjectName(mine ? QStringLiteral("ai-chat-user-message")
                                      : QStringLiteral("ai-chat-assistant-message"));
            label->setWordWrap(true);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            label->setTextStyle(mine ? ui::TextTheme::titleSmall : ui::TextTheme::bodyMedium);
            label->setAlignment(mine ? Qt::AlignRight : Qt::AlignLeft);
            messages_->addWidget(label);
        }
    }
    // Takes the spare height, keeping a short conversation at the top.
    messages_->addStretch(1);
}
