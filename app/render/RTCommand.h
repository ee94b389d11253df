// Render-thread commands: a bound member function of some target with copies of its arguments,
// posted into the render command queue and executed once on the render thread. Built on the
// poster's stack, moved into the queue's ring and moved out again before it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

namespace Rediduduv::Platform {

class RTCommandQueue;

class RTCommand {
public:
    // The largest command the queue carries; the templates check it when they are built.
    static constexpr size_t kMaxSize = 512;
    static constexpr size_t kAlignment = 16;

    virtual ~RTCommand() = default;
    virtual void Execute(RTCommandQueue& queue) = 0;
    // Move-constructs the command at place (kAlignment-aligned, GetSize() bytes) and returns it;
    // this object stays to be destroyed by its holder.
    virtual RTCommand* MoveTo(void* place) = 0;

    size_t GetSize() const { return size_; }
    bool NeedsWait() const { return wait_ != 0; }

protected:
    RTCommand(size_t size, bool wait) : size_(size), wait_(wait ? 1 : 0) {}
    RTCommand(RTCommand&& other) noexcept
        : size_(other.size_), wait_(other.wait_), waitSlot_(other.waitSlot_) {
        other.waitSlot_ = nullptr;
    }
    RTCommand& operator=(const RTCommand&) = delete;

private:
    friend class RTCommandQueue;

    size_t size_;
    uint8_t wait_;
    void* waitSlot_ = nullptr; // the poster's wait node, set by the queue for waiting commands
};

// A member function without result. Arguments are stored decayed (copied or moved in), so a
// reference parameter sees the command's own copy.
template <class C, class... P> class RTCommandMF : public RTCommand {
public:
    using Method = void (C::*)(P...);

    template <class... A>
    RTCommandMF(bool wait, C* target, Method method, A&&... args)
        : RTCommand(sizeof(RTCommandMF), wait), target_(target), method_(method),
          args_(std::forward<A>(args)...) {}
    RTCommandMF(RTCommandMF&&) = default;

    void Execute(RTCommandQueue&) override {
        std::apply([this](auto&... a) { (target_->*method_)(a...); }, args_);
    }
    RTCommand* MoveTo(void* place) override { return new (place) RTCommandMF(std::move(*this)); }

private:
    C* target_;
    Method method_;
    std::tuple<std::decay_t<P>...> args_;
};

// A member function whose result is stored through the caller's pointer (waiting commands only:
// the variable lives on the poster's stack).
template <class R, class C, class... P> class RTCommandMFR : public RTCommand {
public:
    using Method = R (C::*)(P...);

    template <class... A>
    RTCommandMFR(C* target, Method method, R* result, A&&... args)
        : RTCommand(sizeof(RTCommandMFR), true), target_(target), method_(method), result_(result),
          args_(std::forward<A>(args)...) {}
    RTCommandMFR(RTCommandMFR&&) = default;

    void Execute(RTCommandQueue&) override {
        R value = std::apply([this](auto&... a) { return (target_->*method_)(a...); }, args_);
        if (result_)
            *result_ = std::move(value);
    }
    RTCommand* MoveTo(void* place) override { return new (place) RTCommandMFR(std::move(*this)); }

private:
    C* target_;
    Method method_;
    R* result_;
    std::tuple<std::decay_t<P>...> args_;
};

template <class C> using RTCommandMF0 = RTCommandMF<C>;
template <class C, class P1> using RTCommandMF1 = RTCommandMF<C, P1>;
template <class C, class P1, class P2> using RTCommandMF2 = RTCommandMF<C, P1, P2>;
template <class C, class P1, class P2, class P3, class P4, class P5>
using RTCommandMF5 = RTCommandMF<C, P1, P2, P3, P4, P5>;
template <class R, class C, class P1> using RTCommandMF1R = RTCommandMFR<R, C, P1>;
template <class R, class C, class P1, class P2, class P3>
using RTCommandMF3R = RTCommandMFR<R, C, P1, P2, P3>;

} // namespace Rediduduv::Platform
