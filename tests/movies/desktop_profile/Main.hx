// The desktop-profile classes load and run: constants with their values (empty and undefined
// ones too), members that yield undefined, the drag options' fields, and listeners that the
// application ignores while a window keeps them.
class Main {
	static function cls(name:String):Dynamic {
		return untyped __global__["flash.utils.getDefinitionByName"](name);
	}

	static function make(name:String):Dynamic {
		return untyped __new__(cls(name));
	}

	static function main() {
		var resize = cls("flash.display.NativeWindowResize");
		Out.p("[" + resize.NONE + "] " + resize.TOP_LEFT + " " + resize.BOTTOM + " " + resize.BOTTOM_RIGHT);
		var status = cls("flash.security.SignatureStatus");
		Out.p("[" + status.UNKNOWN + "] " + status.INVALID + " " + status.VALID);
		var revocation = cls("flash.security.RevocationCheckSettings");
		Out.p(revocation.NEVER);
		Out.p(revocation.ALWAYS_REQUIRED);
		Out.p(cls("flash.security.ReferencesValidationSetting").NEVER);
		Out.p(cls("flash.security.SignerTrustSettings").CODE_SIGNING);
		Out.p(cls("flash.desktop.SystemTrayIcon").MAX_TIP_LENGTH);
		Out.p(cls("flash.desktop.NativeDragActions").MOVE + " " + cls("flash.desktop.NotificationType").CRITICAL);
		Out.p(cls("flash.display.NativeWindowType").UTILITY + " " + cls("flash.display.NativeWindowDisplayState").MAXIMIZED
			+ " " + cls("flash.display.NativeWindowSystemChrome").NONE + " " + cls("flash.display.FocusDirection").TOP);

		var options:Dynamic = make("flash.desktop.NativeDragOptions");
		Out.p("" + options.allowCopy + " " + options.allowLink + " " + options.allowMove);
		options.allowMove = false;
		Out.p("" + options.allowMove + " " + options.allowCopy);
		Out.p(options.toString());

		var window:Dynamic = make("flash.display.NativeWindow");
		Out.p(window.x);
		window.title = "main";
		Out.p(window.title);
		Out.p(window.orderToFront());
		var dock:Dynamic = make("flash.desktop.DockIcon");
		Out.p(dock.bounce());
		Out.p(Std.isOfType(dock, cls("flash.desktop.InteractiveIcon")) + " "
			+ Std.isOfType(dock, cls("flash.events.EventDispatcher")));

		var heard = 0;
		var application:Dynamic = make("flash.desktop.NativeApplication");
		application.addEventListener("ping", function(e) heard += 1);
		Out.p(application.hasEventListener("ping"));
		Out.p(application.dispatchEvent(new flash.events.Event("ping")));
		window.addEventListener("ping", function(e) heard += 10);
		Out.p(window.hasEventListener("ping"));
		Out.p(window.dispatchEvent(new flash.events.Event("ping")));
		Out.p(heard);

		Out.p(cls("flash.display.Screen").getScreensForRectangle(null));
		Out.p(make("flash.display.NativeMenu").numItems);
		Out.p(make("flash.security.XMLSignatureValidator").verify(null));
		Out.p((cls("flash.security.IURIDereferencer") != null) + " " + (make("flash.desktop.Updater") != null));
		Out.p("done");
	}
}
