// The physics world's service for game script: start, pause, resume and stop the world, step it
// once per frame, create and destroy bodies and joints, cast rays, and deliver contact events to
// four delegate lists. Game thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

#include "bridge/physics/PhysicsContact.h"

namespace Rediduduv {

class IPhysicsBody;
class IPhysicsJoint;

class IPhysicsEngine {
public:
    class PreContactDelegate {
    public:
        virtual void call(const Physics::PreContactEvent& event, Physics::PreContactResult& result) = 0;
        virtual ~PreContactDelegate() = default;
    };
    class PostContactDelegate {
    public:
        virtual void call(const Physics::PostContactEvent& event) = 0;
        virtual ~PostContactDelegate() = default;
    };
    class BeginContactDelegate {
    public:
        virtual void call(const Physics::PreContactEvent& event) = 0;
        virtual ~BeginContactDelegate() = default;
    };
    class EndContactDelegate {
    public:
        virtual void call(const Physics::PreContactEvent& event) = 0;
        virtual ~EndContactDelegate() = default;
    };

    // The delegates over one function object each.
    template <class Base, class... Args> class LambdaDelegate : public Base {
    public:
        using Function = std::function<void(Args...)>;
        explicit LambdaDelegate(Function function) : function_(std::move(function)) {}
        void call(Args... args) override {
            if (function_)
                function_(args...);
        }

    private:
        Function function_;
    };
    using PreContactLambdaDelegate =
        LambdaDelegate<PreContactDelegate, const Physics::PreContactEvent&, Physics::PreContactResult&>;
    using PostContactLambdaDelegate = LambdaDelegate<PostContactDelegate, const Physics::PostContactEvent&>;
    using BeginContactLambdaDelegate = LambdaDelegate<BeginContactDelegate, const Physics::PreContactEvent&>;
    using EndContactLambdaDelegate = LambdaDelegate<EndContactDelegate, const Physics::PreContactEvent&>;

    // Removes every entry of the delegate it was made for.
    using Remover = std::function<void()>;

    virtual ~IPhysicsEngine() = default;
    virtual void startup(const Json::Value& description) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void shutdown() = 0;
    virtual bool isRunning() const = 0;
    virtual void step(float frameTime) = 0;
    virtual void setFrameRate(float frameRate) = 0;
    virtual void processDeferred() = 0;
    virtual void setProperties(const Json::Value& properties) = 0;
    // The caller owns the body; null when none can be made (logged).
    virtual IPhysicsBody* createBody(int32_t id, const Json::Value& description) = 0;
    virtual void destroyBody(IPhysicsBody* body) = 0;
    // The caller owns the joint; null for a type other than "motor" and when none can be made.
    virtual IPhysicsJoint* createJoint(int32_t id, const Json::Value& description) = 0;
    virtual void destroyJoint(IPhysicsJoint* joint) = 0;
    virtual std::vector<Physics::RayCastHit> rayCast(Physics::Point from, Physics::Point to,
                                                     const std::string& mode) = 0;

    // Appends the delegate (not owned); the remover takes it out again.
    Remover addPreContactDelegate(PreContactDelegate* delegate) { return preContact_.add(delegate); }
    Remover addPostContactDelegate(PostContactDelegate* delegate) { return postContact_.add(delegate); }
    Remover addBeginContactDelegate(BeginContactDelegate* delegate) { return beginContact_.add(delegate); }
    Remover addEndContactDelegate(EndContactDelegate* delegate) { return endContact_.add(delegate); }

protected:
    // An ordered list of delegates. A delivery runs over a copy, so delegates added meanwhile
    // wait for the next event; one removed meanwhile is skipped for the rest of the delivery,
    // since its owner may already have deleted it.
    template <class Delegate> class DelegateList {
    public:
        Remover add(Delegate* delegate) {
            entries_.push_back({delegate, ++serial_});
            return [this, delegate]() {
                std::erase_if(entries_, [&](const Entry& e) { return e.delegate == delegate; });
            };
        }
        template <class... Args> void deliver(Args&&... args) {
            const size_t count = entries_.size();
            if (count == 0)
                return;
            // Contacts are delivered many times a step: a few delegates are copied on the stack.
            if (count <= kInline) {
                Entry copy[kInline];
                std::copy(entries_.begin(), entries_.end(), copy);
                deliverCopy(copy, count, args...);
            } else {
                const std::vector<Entry> copy = entries_;
                deliverCopy(copy.data(), count, args...);
            }
        }
        size_t size() const { return entries_.size(); }

    private:
        struct Entry {
            Delegate* delegate = nullptr;
            uint64_t serial = 0;
        };
        static constexpr size_t kInline = 8;
        template <class... Args> void deliverCopy(const Entry* copy, size_t count, Args&... args) {
            for (size_t i = 0; i < count; ++i)
                if (contains(copy[i].serial))
                    copy[i].delegate->call(args...);
        }
        bool contains(uint64_t serial) const {
            for (const Entry& e : entries_)
                if (e.serial == serial)
                    return true;
            return false;
        }
        std::vector<Entry> entries_;
        uint64_t serial_ = 0;
    };

    DelegateList<PreContactDelegate> preContact_;
    DelegateList<PostContactDelegate> postContact_;
    DelegateList<BeginContactDelegate> beginContact_;
    DelegateList<EndContactDelegate> endContact_;
};

} // namespace Rediduduv
