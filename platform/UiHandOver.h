#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QObject;

namespace kelvara {

// Lets other threads hand work to the user-interface thread and wait until the work says
// it is done, which may be long after it returns (a box that stays open until the user
// closes it). Close releases every waiting thread at once and refuses new work, so the
// user-interface thread can stop the other threads without ever running its event loop
// for them.
class UiHandOver {
  public:
    // The "done" of one piece of work; copies share it. The first call counts. When the
    // last copy goes unfinished (the box holding it was destroyed), the work counts as
    // not done.
    class Done {
      public:
        void operator()(bool done = true) const;

      private:
        friend class UiHandOver;
        struct Call;
        struct Keeper;
        explicit Done(std::shared_ptr<Keeper> keeper) : keeper(std::move(keeper)) {}
        std::shared_ptr<Keeper> keeper;
    };

    // `context` lives on the user-interface thread and outlives this object.
    explicit UiHandOver(QObject* context);
    // Closes. No thread may be inside Run by then.
    ~UiHandOver();
    UiHandOver(const UiHandOver&) = delete;
    UiHandOver& operator=(const UiHandOver&) = delete;

    // Another thread: runs `work` on the user-interface thread and waits for its Done.
    // True when the work said it was done; false when it said not, or when the hand-over
    // was closed before or during the wait (the work then never runs, or its Done no
    // longer counts).
    bool Run(std::function<void(Done)> work);

    // User-interface thread: releases every waiting thread with false and refuses work
    // until Open.
    void Close();
    void Open();

  private:
    QObject* context;
    std::mutex mutex;
    bool open = true;
    std::vector<std::shared_ptr<Done::Call>> waiting;
};

}  // namespace kelvara
