package rediduduv.rir;

// The per-object input options class, declared by hand for the corpus movies (members with its own
// movie).
extern class InteractiveObjectEx extends DisplayObjectEx {}
