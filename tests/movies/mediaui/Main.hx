// The flash.ui, flash.system and flash.media value classes as a movie sees them in a host
// without audio, touch, motion or IME services.
class Main {
	static function cls(name:String):Dynamic {
		return untyped __global__["flash.utils.getDefinitionByName"](name);
	}

	static function esc(text:String):Dynamic {
		return untyped __global__["flash.utils.escapeMultiByte"](text);
	}

	static function unesc(text:String):Dynamic {
		return untyped __global__["flash.utils.unescapeMultiByte"](text);
	}

	static function main() {
		var kb:Dynamic = cls("flash.ui.Keyboard");
		Out.p(kb.A + " " + kb.NUMPAD + " " + kb.COMMAND + " " + cls("flash.ui.KeyLocation").STANDARD);
		Out.p(kb.KEYNAME_SYSTEM + " " + kb.STRING_UPARROW.charCodeAt(0) + " " + kb.STRING_MODESWITCH.charCodeAt(0));
		Out.p(kb.CharCodeStrings);
		var mc:Dynamic = cls("flash.ui.MouseCursor");
		Out.p(mc.ARROW + " " + mc.AUTO + " " + mc.BUTTON + " " + mc.HAND + " " + mc.IBEAM);
		var mouse:Dynamic = cls("flash.ui.Mouse");
		mouse.cursor = "Hand";
		var first:String = mouse.cursor;
		mouse.cursor = "button";
		Out.p(first + " " + mouse.cursor);

		var touch:Dynamic = cls("flash.ui.Multitouch");
		touch.inputMode = "gesture";
		Out.p(touch.inputMode + " " + touch.maxTouchPoints + " " + touch.supportsGestureEvents + " "
			+ touch.supportsTouchEvents + " " + touch.supportedGestures.length);
		var accelerometer:Dynamic = untyped __new__(cls("flash.sensors.Accelerometer"));
		Out.p(cls("flash.sensors.Accelerometer").isSupported + " " + accelerometer.muted);

		var caps:Dynamic = cls("flash.system.Capabilities");
		Out.p(caps.version + " " + caps.playerType + " " + caps.os + " " + caps.manufacturer + " " + caps.isDebugger);
		Out.p(Math.isNaN(caps.screenResolutionX) + " [" + caps.language + "]");

		var system:Dynamic = cls("flash.system.System");
		Out.p(system.useCodePage + " " + esc(" ") + " " + esc("é"));
		system.useCodePage = true;
		Out.p(system.useCodePage + " " + esc("é") + " " + (unesc("%C3%A9") == "é")
			+ " " + unesc("%zz"));
		system.useCodePage = false;

		var ime:Dynamic = cls("flash.system.IME");
		ime.conversionMode = "KOREAN";
		Out.p(ime.conversionMode + " " + ime.enabled + " " + cls("flash.system.IMEConversionMode").KOREAN);

		var ad:Dynamic = cls("flash.system.ApplicationDomain");
		var cur:Dynamic = ad.currentDomain;
		Out.p((cur == ad.currentDomain) + " " + (cur.getDefinition("Main") == Main) + " " + cur.hasDefinition("Main"));
		Out.p(cur.getDefinition("flash.display.Sprite") + " " + cur.getDefinition("flash.display::Sprite") + " "
			+ cur.getDefinition("flash.display:Sprite"));
		Out.p((cur.parentDomain.parentDomain == null) + " " + cur.parentDomain.hasDefinition("Main"));
		var context:Dynamic = untyped __new__(cls("flash.system.LoaderContext"), true, cur);
		Out.p(context.checkPolicyFile + " " + (context.applicationDomain != cur) + " "
			+ context.applicationDomain.hasDefinition("Main") + " " + context.securityDomain);

		var transform:Dynamic = untyped __new__(cls("flash.media.SoundTransform"), 0.5, -1);
		Out.p(transform.volume + " " + transform.pan);
		var slc:Dynamic = untyped __new__(cls("flash.media.SoundLoaderContext"));
		Out.p(slc.bufferTime + " " + slc.checkPolicyFile);
	}
}
