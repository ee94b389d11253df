package rediduduv.rir;

// The player's extension switch, declared by hand for the corpus movies.
@:final extern class Extensions {
	public static var EDGEAA_INHERIT(default, never):UInt;
	public static var EDGEAA_ON(default, never):UInt;
	public static var EDGEAA_OFF(default, never):UInt;
	public static var EDGEAA_DISABLE(default, never):UInt;
	public static var enabled:Bool;
	public static var isRediduduv(default, never):Bool;
}
