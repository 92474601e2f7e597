#pragma once

// How a tool page's state is made known to the views: the build writes one
// line per page of src/qml/CMakeLists.txt's list into page_types.h.

#include <QtQml/qqml.h>

#define RUVANTA_QML_PAGE(State)                                                                              \
    struct State##Foreign {                                                                                  \
        Q_GADGET                                                                                             \
        QML_FOREIGN(ruvanta::State)                                                                          \
        QML_NAMED_ELEMENT(State)                                                                             \
    };
