package rediduduv.rir;

// Pad key codes, declared by hand for the corpus movies.
@:final extern class GamePad {
	public static var PAD_NONE(default, never):UInt;
	public static var PAD_BACK(default, never):UInt;
	public static var PAD_START(default, never):UInt;
	public static var PAD_A(default, never):UInt;
	public static var PAD_B(default, never):UInt;
	public static var PAD_X(default, never):UInt;
	public static var PAD_Y(default, never):UInt;
	public static var PAD_R1(default, never):UInt;
	public static var PAD_L1(default, never):UInt;
	public static var PAD_R2(default, never):UInt;
	public static var PAD_L2(default, never):UInt;
	public static var PAD_UP(default, never):UInt;
	public static var PAD_DOWN(default, never):UInt;
	public static var PAD_RIGHT(default, never):UInt;
	public static var PAD_LEFT(default, never):UInt;
	public static var PAD_PLUS(default, never):UInt;
	public static var PAD_MINUS(default, never):UInt;
	public static var PAD_1(default, never):UInt;
	public static var PAD_2(default, never):UInt;
	public static var PAD_H(default, never):UInt;
	public static var PAD_C(default, never):UInt;
	public static var PAD_Z(default, never):UInt;
	public static var PAD_O(default, never):UInt;
	public static var PAD_T(default, never):UInt;
	public static var PAD_S(default, never):UInt;
	public static var PAD_SELECT(default, never):UInt;
	public static var PAD_HOME(default, never):UInt;
	public static var PAD_RT(default, never):UInt;
	public static var PAD_LT(default, never):UInt;
	public static function supportsAnalogEvents():Bool;
}
