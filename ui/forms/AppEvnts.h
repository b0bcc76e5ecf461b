// A component that receives the application's events: every queued keyboard
// and mouse message before dispatch, and exceptions.
#pragma once

#include "ui/forms/Forms.h"

class TApplicationEvents : public TComponent {
    RTL_DECLARE_CLASS(TApplicationEvents)
public:
    explicit TApplicationEvents(TComponent* owner = nullptr);
    ~TApplicationEvents() override;

    // Handled = true keeps the message from being translated and dispatched.
    const TMessageEvent& OnMessage() const { return FOnMessage; }
    void SetOnMessage(TMessageEvent handler) { FOnMessage = std::move(handler); }
    const TExceptionEvent& OnException() const { return FOnException; }
    void SetOnException(TExceptionEvent handler) { FOnException = std::move(handler); }

private:
    TMessageEvent FOnMessage;
    TExceptionEvent FOnException;
};
