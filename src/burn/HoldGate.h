#pragma once

#include <atomic>

namespace vornex {

// Lets a retest run on a worker's CPU between two of the worker's iterations, never inside one,
// at the cost of one load an iteration to the worker. The worker says when it burns; a retest
// holds it and goes on once it waits between two iterations or does not burn at all.
class THoldGate {
public:
    // The worker's side: from now on it burns, and before each iteration asks WaitIfHeld.
    void Enter();
    void Leave();
    // True when a retest held it, once every retest let go.
    bool WaitIfHeld();

    // A retest's side, from any thread; several may hold one worker at once.
    void Hold();
    void Release();

private:
    // Not burning, inside an iteration, or waiting between two for the holds to go.
    enum : int { Idle, Burning, Held };

    std::atomic<int> FHolds{0};
    std::atomic<int> FState{Idle};
};

// A worker burns for a scope.
class TBurning {
public:
    explicit TBurning(THoldGate& gate) : FGate(gate) { FGate.Enter(); }
    ~TBurning() { FGate.Leave(); }
    TBurning(const TBurning&) = delete;
    TBurning& operator=(const TBurning&) = delete;

private:
    THoldGate& FGate;
};

// Holds a worker's gate for a scope; a null gate (no worker on the CPU) holds nothing.
class THold {
public:
    explicit THold(THoldGate* gate) : FGate(gate)
    {
        if (FGate)
            FGate->Hold();
    }
    ~THold()
    {
        if (FGate)
            FGate->Release();
    }
    THold(const THold&) = delete;
    THold& operator=(const THold&) = delete;

private:
    THoldGate* FGate;
};

} // namespace vornex
