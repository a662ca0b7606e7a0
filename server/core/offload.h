#pragma once

#include "server/core/net.h"

#include <exception>
#include <type_traits>

namespace corvane {

// Runs `work` on `executor` and resumes the awaiting coroutine on its own
// executor with the result (or rethrows what `work` threw).
//
// g++ 12 miscompiles copies of closures that are defined inside a coroutine
// and own values (a captured std::string is freed from the wrong place):
// callers pass lambdas that capture by reference only. The coroutine frame
// outlives the call because the caller awaits it.
template <class Executor, class F>
asio::awaitable<std::invoke_result_t<F>> offload(Executor executor, F work) {
    using R = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<R>) {
        return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr)>(
            [executor](auto handler, F job) {
                asio::post(executor, [handler = std::move(handler), job = std::move(job)]() mutable {
                    std::exception_ptr error;
                    try {
                        job();
                    } catch (...) {
                        error = std::current_exception();
                    }
                    auto target = asio::get_associated_executor(handler);
                    asio::dispatch(target, [handler = std::move(handler), error]() mutable { handler(error); });
                });
            },
            asio::use_awaitable, std::move(work));
    } else {
        return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, R)>(
            [executor](auto handler, F job) {
                asio::post(executor, [handler = std::move(handler), job = std::move(job)]() mutable {
                    std::exception_ptr error;
                    R result{};
                    try {
                        result = job();
                    } catch (...) {
                        error = std::current_exception();
                    }
                    auto target = asio::get_associated_executor(handler);
                    asio::dispatch(target, [handler = std::move(handler), error, result = std::move(result)]() mutable {
                        handler(error, std::move(result));
                    });
                });
            },
            asio::use_awaitable, std::move(work));
    }
}

}  // namespace corvane
