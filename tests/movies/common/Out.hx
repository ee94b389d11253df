// Every corpus movie prints through the player's own trace function, so each line is the
// language's string conversion of one value, without the compiler's position prefix.
class Out {
	public static function p(v:Dynamic):Void {
		untyped __global__["trace"](v);
	}
}
