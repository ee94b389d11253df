// Task manager: tasks run on worker threads of their own, are abandoned one by one or all at
// once; shutdown and the manager's end wait for the workers.
#include <gtest/gtest.h>

#include <thread>

#include "kernel/ref/Ptr.h"
#include "kernel/thread/Thread.h"
#include "rir/state/TaskManagerState.h"
#include "support/fakes/FakeTask.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using Rediduduv::Test::FakeTask;

TEST(TaskManager, RunsEachTaskOnAWorkerThreadAndForgetsItWhenDone) {
    Ptr<TaskManagerState> manager = AdoptRef(new TaskManagerState);
    EXPECT_EQ(manager->GetStateType(), kStateTaskManager);
    EXPECT_EQ(manager->GetThreadStackSize(), 0x20000u);
    Ptr<FakeTask> task = AdoptRef(new FakeTask);
    ASSERT_TRUE(manager->AddTask(task));
    ASSERT_TRUE(task->WaitFinished());
    EXPECT_NE(task->GetExecuteThread(), std::this_thread::get_id());
    WaitForAllThreads();
    EXPECT_EQ(manager->GetRunningTaskCount(), 0u);
    EXPECT_EQ(task->GetRefCount(), 1); // the worker let go of it
    EXPECT_EQ(task->abandonCount.load(), 0);
    // Abandoning a task that already finished answers false and tells it nothing.
    EXPECT_FALSE(manager->AbandonTask(task));
    EXPECT_EQ(task->abandonCount.load(), 0);
}

TEST(TaskManager, TwoTasksRunAtTheSameTimeOnTwoThreads) {
    Ptr<TaskManagerState> manager = AdoptRef(new TaskManagerState);
    Ptr<FakeTask> first = AdoptRef(new FakeTask(true));
    Ptr<FakeTask> second = AdoptRef(new FakeTask(true));
    ASSERT_TRUE(manager->AddTask(first));
    ASSERT_TRUE(manager->AddTask(second));
    // Both are inside Execute while neither may leave it.
    ASSERT_TRUE(first->WaitStarted());
    ASSERT_TRUE(second->WaitStarted());
    EXPECT_EQ(manager->GetRunningTaskCount(), 2u);
    EXPECT_NE(first->GetExecuteThread(), second->GetExecuteThread());
    first->OpenGate();
    second->OpenGate();
    WaitForAllThreads();
    EXPECT_EQ(manager->GetRunningTaskCount(), 0u);
}

TEST(TaskManager, AbandonTellsARunningTaskAndKeepsItListedUntilItEnds) {
    Ptr<TaskManagerState> manager = AdoptRef(new TaskManagerState);
    Ptr<FakeTask> task = AdoptRef(new FakeTask(true));
    Ptr<FakeTask> other = AdoptRef(new FakeTask(true));
    ASSERT_TRUE(manager->AddTask(task));
    ASSERT_TRUE(manager->AddTask(other));
    ASSERT_TRUE(task->WaitStarted());

    EXPECT_TRUE(manager->AbandonTask(task));
    EXPECT_EQ(task->abandonCount.load(), 1);
    EXPECT_TRUE(task->lastAbandonStarted.load());
    EXPECT_EQ(other->abandonCount.load(), 0);
    EXPECT_EQ(manager->GetRunningTaskCount(), 2u);

    Ptr<FakeTask> stranger = AdoptRef(new FakeTask);
    EXPECT_FALSE(manager->AbandonTask(stranger));
    EXPECT_FALSE(manager->AbandonTask(nullptr));
    EXPECT_FALSE(manager->AddTask(nullptr));

    task->OpenGate();
    other->OpenGate();
    WaitForAllThreads();
    EXPECT_FALSE(manager->AbandonTask(task));
    EXPECT_EQ(task->abandonCount.load(), 1);
}

TEST(TaskManager, ShutdownAbandonsEveryRunningTaskAndWaitsForItsWorker) {
    Ptr<TaskManagerState> manager = AdoptRef(new TaskManagerState);
    manager->RequestShutdown(); // nothing running: nothing happens

    Ptr<FakeTask> tasks[3] = {AdoptRef(new FakeTask(true)), AdoptRef(new FakeTask(true)),
                              AdoptRef(new FakeTask(true))};
    // Each task leaves Execute once abandoned, and only then records that it finished.
    for (auto& task : tasks) {
        task->onAbandon = [](FakeTask* t) { t->OpenGate(); };
        ASSERT_TRUE(manager->AddTask(task));
    }
    // An abandon that calls back into the manager on the same thread does not block.
    size_t seenRunning = 0;
    tasks[0]->onAbandon = [&](FakeTask* t) {
        seenRunning = manager->GetRunningTaskCount();
        t->OpenGate();
    };
    for (auto& task : tasks)
        ASSERT_TRUE(task->WaitStarted());
    manager->RequestShutdown();
    EXPECT_EQ(seenRunning, 3u);
    // Back from the shutdown, no worker is still inside its task.
    for (auto& task : tasks) {
        EXPECT_EQ(task->abandonCount.load(), 1);
        EXPECT_TRUE(task->WaitFinished(std::chrono::milliseconds(0)));
    }
    EXPECT_EQ(manager->GetRunningTaskCount(), 0u);
    manager->RequestShutdown();
    for (auto& task : tasks)
        EXPECT_EQ(task->abandonCount.load(), 1);
    WaitForAllThreads();
}

TEST(TaskManager, DestroyingTheManagerAbandonsAndWaitsForItsWorkers) {
    Ptr<TaskManagerState> manager = AdoptRef(new TaskManagerState(0x10000));
    Ptr<FakeTask> task = AdoptRef(new FakeTask(true));
    task->onAbandon = [](FakeTask* t) { t->OpenGate(); };
    // The worker still holds what the task holds when the manager goes (a load's bind data).
    ASSERT_TRUE(manager->AddTask(task));
    ASSERT_TRUE(task->WaitStarted());
    manager.Clear();
    EXPECT_EQ(task->abandonCount.load(), 1);
    EXPECT_TRUE(task->WaitFinished(std::chrono::milliseconds(0)));
    EXPECT_EQ(task->GetRefCount(), 1); // the worker let go of it
    WaitForAllThreads();
}

TEST(TaskManager, ATaskShuttingTheManagerDownWaitsOnlyForTheOthers) {
    Ptr<TaskManagerState> manager = AdoptRef(new TaskManagerState);
    Ptr<FakeTask> other = AdoptRef(new FakeTask(true));
    other->onAbandon = [](FakeTask* t) { t->OpenGate(); };
    Ptr<FakeTask> closer = AdoptRef(new FakeTask);
    closer->onExecute = [&](FakeTask*) { manager->RequestShutdown(); };
    ASSERT_TRUE(manager->AddTask(other));
    ASSERT_TRUE(other->WaitStarted());
    ASSERT_TRUE(manager->AddTask(closer));
    ASSERT_TRUE(closer->WaitFinished());
    EXPECT_TRUE(other->WaitFinished(std::chrono::milliseconds(0)));
    WaitForAllThreads();
}

TEST(TaskManager, ATaskMayAddMoreTasksFromItsWorker) {
    Ptr<TaskManagerState> manager = AdoptRef(new TaskManagerState);
    Ptr<FakeTask> child = AdoptRef(new FakeTask);
    Ptr<FakeTask> parent = AdoptRef(new FakeTask);
    bool added = false;
    parent->onExecute = [&](FakeTask*) { added = manager->AddTask(child); };
    ASSERT_TRUE(manager->AddTask(parent));
    ASSERT_TRUE(parent->WaitFinished());
    ASSERT_TRUE(child->WaitFinished());
    WaitForAllThreads();
    EXPECT_TRUE(added);
    EXPECT_NE(child->GetExecuteThread(), parent->GetExecuteThread());
}
