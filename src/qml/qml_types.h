#pragma once

// Makes the core's state classes and services known to QML without the core
// depending on Qt Qml. The tool pages' states are in page_types.h, which the
// build writes from its list of pages.

#include "engine/job.h"
#include "engine/job_list.h"
#include "log/log_model.h"
#include "log/log_scroll.h"
#include "screens/login_screen_state.h"
#include "screens/main_layout_state.h"
#include "screens/splash_screen_state.h"
#include "services/navigator.h"
#include "services/snack_bar.h"

#include "screens/client_setup_field.h"
#include "screens/kit_steps_field.h"

#include <QtQml/qqml.h>

namespace ruvanta::qml {

struct SplashScreenStateForeign {
    // Gives the struct a meta-object without making it a QObject; the QML macros store their
    // registration data in it.
    Q_GADGET
    QML_FOREIGN(ruvanta::SplashScreenState)
    QML_NAMED_ELEMENT(SplashScreenState)
};

struct LoginScreenStateForeign {
    Q_GADGET
    QML_FOREIGN(ruvanta::LoginScreenState)
    QML_NAMED_ELEMENT(LoginScreenState)
};

struct MainLayoutStateForeign {
    Q_GADGET
    QML_FOREIGN(ruvanta::MainLayoutState)
    QML_NAMED_ELEMENT(MainLayoutState)
};

struct LogModelForeign {
    Q_GADGET
    QML_FOREIGN(ruvanta::LogModel)
    QML_NAMED_ELEMENT(LogModel)
};

struct LogScrollForeign {
    Q_GADGET
    QML_FOREIGN(ruvanta::LogScroll)
    QML_NAMED_ELEMENT(LogScroll)
};

// The text in QML_UNCREATABLE is the error QML reports when a document tries to create the type.
struct PageLogForeign {
    Q_GADGET
    QML_FOREIGN(ruvanta::PageLog)
    QML_NAMED_ELEMENT(PageLog)
    QML_UNCREATABLE("Each page owns its log")
};

struct RunProgressForeign {
    Q_GADGET
    QML_FOREIGN(ruvanta::RunProgress)
    QML_NAMED_ELEMENT(RunProgress)
    QML_UNCREATABLE("A page's state owns its progress")
};

struct JobForeign {
    Q_GADGET
    QML_FOREIGN(ruvanta::Job)
    QML_NAMED_ELEMENT(Job)
    QML_UNCREATABLE("The job list owns its jobs")
};

// RuvantaApp::load passes the one job list to the root window as its initial property "jobs"; the
// navigator and the snack bar arrive the same way.
struct JobListForeign {
    Q_GADGET
    QML_FOREIGN(ruvanta::JobList)
    QML_NAMED_ELEMENT(JobList)
    QML_UNCREATABLE("The application owns the job list")
};

struct NavigatorForeign {
    Q_GADGET
    QML_FOREIGN(ruvanta::Navigator)
    QML_NAMED_ELEMENT(Navigator)
    QML_UNCREATABLE("The root owns the navigator")
};

struct SnackBarForeign {
    Q_GADGET
    QML_FOREIGN(ruvanta::SnackBar)
    QML_NAMED_ELEMENT(SnackBar)
    QML_UNCREATABLE("The root owns the snack bar")
};

// The two names differ here: the C++ class AnnounceUrlField is AnnounceUrlFieldState in QML.
struct AnnounceUrlFieldForeign {
    Q_GADGET
    QML_FOREIGN(ruvanta::AnnounceUrlField)
    QML_NAMED_ELEMENT(AnnounceUrlFieldState)
    QML_UNCREATABLE("Each torrent page owns its announce URL field")
};

struct KitStepsFieldForeign {
    Q_GADGET
    QML_FOREIGN(ruvanta::KitStepsField)
    QML_NAMED_ELEMENT(KitStepsField)
    QML_UNCREATABLE("Upload Kit and Auto Batch each own their kit steps")
};

struct ClientSetupFieldForeign {
    Q_GADGET
    QML_FOREIGN(ruvanta::ClientSetupField)
    QML_NAMED_ELEMENT(ClientSetupField)
    QML_UNCREATABLE("The torrent creator and Auto Batch each own their torrent client setup")
};

} // namespace ruvanta::qml
