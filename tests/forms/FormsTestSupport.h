// Shared by the forms and viewer tests: one offscreen application per test
// program, and a message-box presenter that records instead of blocking.
#pragma once

#include <QApplication>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/forms/Forms.h"

inline void EnsureApplication() {
    if (!Application->Initialized()) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        Application->Initialize();
    }
}

// Records every message box the application would show.
class RecordingPresenter {
public:
    RecordingPresenter() {
        Application->SetMessageBoxPresenter([this](const TMessageBoxRequest& r) {
            Shown.push_back(r);
            if (OnShow)
                OnShow(r);
            return IDOK;
        });
    }
    ~RecordingPresenter() { Application->SetMessageBoxPresenter(nullptr); }
    RecordingPresenter(const RecordingPresenter&) = delete;
    RecordingPresenter& operator=(const RecordingPresenter&) = delete;

    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const auto& r : Shown)
            t.push_back(r.Text);
        return t;
    }

    std::vector<TMessageBoxRequest> Shown;
    std::function<void(const TMessageBoxRequest&)> OnShow;
};

// A fixture with the application, a recording presenter and no forms left over.
class FormsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }
    void TearDown() override {
        Application->DestroyForms();
        Application->ProcessMessages();
    }
    RecordingPresenter presenter;
};
