#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

namespace ruvanta::testing {

// Blocks on a task in a nested event loop, like QCoro::waitFor, but gives its
// exception back to the caller: QCoro 0.8's waitFor never returns when the
// task throws.
template <class T> T awaitTask(QCoro::Task<T>&& task) {
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        auto guarded = [](QCoro::Task<T> inner, std::exception_ptr* failure) -> QCoro::Task<> {
            try {
                co_await inner;
            } catch (...) {
                *failure = std::current_exception();
            }
        };
        QCoro::waitFor(guarded(std::move(task), &error));
        if (error)
            std::rethrow_exception(error);
    } else {
        auto guarded = [](QCoro::Task<T> inner,
                          std::exception_ptr* failure) -> QCoro::Task<std::optional<T>> {
            try {
                co_return co_await inner;
            } catch (...) {
                *failure = std::current_exception();
                co_return std::nullopt;
            }
        };
        auto result = QCoro::waitFor(guarded(std::move(task), &error));
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

} // namespace ruvanta::testing
