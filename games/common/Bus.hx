// What the loader hands the game it loads. A loaded movie's classes resolve to the loader's
// classes of the same name first, so the loader and the game see one Bus.
class Bus {
	// The loader's bound bridges: platform, save, physics, audio, gamepad.
	public static var bridges:Dynamic = null;
	// Set by the game's main: function(root:flash.display.MovieClip):Void.
	public static var start:Dynamic = null;
	// The loader's frame count, one per host frame.
	public static var frame:Int = 0;

	// An empty object bound to a native bridge class.
	public static function bind(className:String):Dynamic {
		var o:Dynamic = {};
		flash.external.ExternalInterface.call("InitializeNativeOverride", className, o);
		return o;
	}
}
