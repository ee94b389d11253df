// The corpus build looks for Main.hx in every folder; this movie's main class is TwinBMain
// (flags.txt).
class Main {}
