package rediduduv.rir;

// The per-object options class, declared by hand for the corpus movies (members with its own movie).
extern class DisplayObjectEx {}
