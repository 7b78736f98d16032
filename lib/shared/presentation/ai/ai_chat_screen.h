#pragma once

#include "shared/app/view.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/observable.h"

#include <QString>
#include <functional>

class AiConversationStore;
class QVBoxLayout;

// The assistant's chat page. Until the assistant itself is part of the build
// it shows the stored conversation, oldest message first, under a header that
// closes the page; nothing can be sent from here.
class AiChatScreen : public ui::View {
    Q_OBJECT

public:
    struct Config {
        AiConversationStore *store = nullptr;
        CivilDate referenceDate;
        // Opens a toolbar feature by item name.
        std::function<void(QString)> onOpenFeature;
        // Read the latest assistant reply aloud when the page opens.
        bool speakLatestReply = false;
    };

    explicit AiChatScreen(Config config, QWidget *parent = nullptr);
    ~AiChatScreen() override;

    const Config &config() const { return config_; }

protected:
    void rebuild() override;

private:
    Config config_;
    QVBoxLayout *messages_ = nullptr;
    Subscription storeListener_;
};
