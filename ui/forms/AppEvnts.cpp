// Application events: the component registers with the application, which
// offers it every queued input message and every exception.
#include "ui/forms/AppEvnts.h"

#include <algorithm>

RTL_IMPLEMENT_CLASS(TApplicationEvents, TComponent)

TApplicationEvents::TApplicationEvents(TComponent* owner) : TComponent(owner) {
    Application->FEvents.push_back(this);
}

TApplicationEvents::~TApplicationEvents() {
    auto& events = Application->FEvents;
    events.erase(std::remove(events.begin(), events.end(), this), events.end());
}
