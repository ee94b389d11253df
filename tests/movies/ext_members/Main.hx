// Every member of Extensions, SystemEx and GamePad, and the pad, mouse and key event classes:
// the constants, the gated members with the extensions off and on, the per-mouse cursors and the
// stage's cursor event, edge anti-aliasing per object, the diagnostics, and the constructors,
// fields, copies and text forms of GamePadAnalogEvent, MouseEventEx and KeyboardEventEx.
import flash.display.Sprite;
import flash.events.Event;
import flash.events.KeyboardEvent;
import flash.events.MouseEvent;
import flash.system.ApplicationDomain;
import rediduduv.rir.Extensions;
import rediduduv.rir.GamePad;
import rediduduv.rir.GamePadAnalogEvent;
import rediduduv.rir.KeyboardEventEx;
import rediduduv.rir.MouseEventEx;
import rediduduv.rir.SystemEx;

class Main {
	static var get:String->Dynamic = untyped __global__["flash.utils.getDefinitionByName"];
	static var nameOf:Dynamic->String = untyped __global__["flash.utils.getQualifiedClassName"];

	static function padCodes() {
		var names = [
			"NONE", "BACK", "START", "A", "B", "X", "Y", "R1", "L1", "R2", "L2", "UP", "DOWN", "RIGHT", "LEFT", "PLUS",
			"MINUS", "1", "2", "H", "C", "Z", "O", "T", "S", "SELECT", "HOME", "RT", "LT"
		];
		var pad:Dynamic = get("rediduduv.rir.GamePad");
		var line = "";
		for (n in names)
			line += n + "=" + StringTools.hex(Reflect.field(pad, "PAD_" + n)) + " ";
		Out.p(line);
		Out.p(GamePad.PAD_PLUS == 0xFF0F);
		Out.p(GamePad.supportsAnalogEvents());
	}

	// The members the extensions flag gates, and those it does not.
	static function switches(ext:Dynamic, label:String) {
		Out.p(label + " enabled " + Extensions.enabled + " numControllers " + Extensions.numControllers);
		Extensions.noInvisibleAdvance = true;
		var a = Extensions.noInvisibleAdvance;
		Extensions.noInvisibleAdvance = false;
		Extensions.disableBlockingBitmapDataAPI = true;
		var b = Extensions.disableBlockingBitmapDataAPI;
		Extensions.disableBlockingBitmapDataAPI = false;
		Out.p(label + " noInvisibleAdvance " + a + " " + Extensions.noInvisibleAdvance);
		Out.p(label + " disableBlockingBitmapDataAPI " + b + " " + Extensions.disableBlockingBitmapDataAPI);
		Out.p(label + " isRediduduv " + Extensions.isRediduduv + " visibleRect " + Extensions.visibleRect);
		Out.p(label + " topmost " + ext.getTopMostEntity(5, 5) + " " + ext.getTopMostEntity(5, 5, false) + " "
			+ ext.getMouseTopMostEntity() + " " + ext.getMouseTopMostEntity(true, 5));
		// Cursors per mouse: the stage hears of changes only while the extensions are on.
		Out.p(label + " cursor " + ext.getMouseCursorType());
		ext.setMouseCursorType("hand");
		Out.p(label + " cursor " + ext.getMouseCursorType() + " " + ext.getMouseCursorType(0));
		ext.setMouseCursorType("ibeam", 3);
		ext.setMouseCursorType("pointer");
		ext.setMouseCursorType("Hand", 1);
		ext.setMouseCursorType("button", 9);
		Out.p(label + " cursor " + ext.getMouseCursorType() + " " + ext.getMouseCursorType(1) + " "
			+ ext.getMouseCursorType(3) + " " + ext.getMouseCursorType(9));
		ext.setMouseCursorType("arrow", 3);
		Out.p(label + " cursor " + ext.getMouseCursorType(3));
		// Edge anti-aliasing per object: a value past the four constants is "inherit".
		var s = new Sprite();
		var modes = "" + ext.getEdgeAAMode(s);
		for (m in [Extensions.EDGEAA_OFF, Extensions.EDGEAA_DISABLE, 7, Extensions.EDGEAA_ON])
		{
			ext.setEdgeAAMode(s, m);
			modes += " " + ext.getEdgeAAMode(s);
		}
		Out.p(label + " edgeAA " + modes);
	}

	static function diagnostics() {
		var sys:Dynamic = get("rediduduv.rir.SystemEx");
		Out.p(SystemEx.REPORT_SHORT_FILENAMES + " " + SystemEx.REPORT_NO_CIRCULAR_REFERENCES + " "
			+ SystemEx.REPORT_SUPPRESS_OVERALL_STATS + " " + SystemEx.REPORT_ONLY_ANON_OBJ_ADDRESSES);
		var before = SystemEx.actionVerbose;
		SystemEx.actionVerbose = true;
		var on = SystemEx.actionVerbose;
		SystemEx.actionVerbose = false;
		Out.p("actionVerbose " + before + " " + on + " " + SystemEx.actionVerbose);
		SystemEx.setBackgroundAlpha(0.5);
		Out.p("stack " + SystemEx.getStackTrace() + " describe [" + sys.describeType(new Sprite()) + "] ["
			+ sys.describeType(null) + "]");
		var file = SystemEx.getCodeFileName();
		var files:Array<String> = SystemEx.getCodeFileNames();
		Out.p("files " + files.length + " " + (files[0] == file) + " " + Std.isOfType(files, Array));
		sys.printObjectsReport(false);
		sys.printObjectsReport(false, 15, "no such file");
		var classes:Dynamic = sys.getApplicationDomainClasses();
		var all:Array<String> = [for (i in 0...classes.length) classes[i]];
		Out.p("classes " + classes.fixed + " " + Std.isOfType(classes, Array) + " " + (all.indexOf("Main") >= 0) + " " + (all.indexOf("Out") >= 0)
			+ " " + (all.indexOf("flash.display::Sprite") >= 0));
		var same:Dynamic = sys.getApplicationDomainClasses(ApplicationDomain.currentDomain);
		var child:Dynamic = sys.getApplicationDomainClasses(new ApplicationDomain());
		Out.p("classes " + (same.length == classes.length) + " " + child.length);
	}

	static function padEvent() {
		var padClass:Dynamic = get("rediduduv.rir.GamePadAnalogEvent");
		Out.p(GamePadAnalogEvent.CHANGE + " " + nameOf(padClass) + " " + padClass.CHANGE);
		try {
			Type.createInstance(padClass, [true, false]);
			Out.p("no error");
		} catch (e:flash.errors.ArgumentError) {
			Out.p("ArgumentError " + e.errorID);
		}
		var e = new GamePadAnalogEvent(true, false, GamePad.PAD_LT);
		Out.p(e.type + " " + e.bubbles + " " + e.cancelable + " " + StringTools.hex(e.code) + " " + e.controllerIdx
			+ " " + e.xvalue + " " + e.yvalue);
		var full:Dynamic = Type.createInstance(padClass, [0, 1, -1, "2", "0.25", -0.5, "ignored"]);
		Out.p(full.toString());
		full.code = 7;
		full.controllerIdx = 3;
		full.xvalue = 1.5;
		full.yvalue = -1;
		Out.p(full.code + " " + full.controllerIdx + " " + full.xvalue + " " + full.yvalue);
		// A copy made while the event travels keeps its target and phase.
		var s = new Sprite();
		s.name = "pad target";
		s.addEventListener(GamePadAnalogEvent.CHANGE, function(ev:Event) {
			ev.preventDefault();
			var c:GamePadAnalogEvent = cast ev.clone();
			Out.p("clone " + (c.target == ev.target) + " " + c.eventPhase + " " + ev.eventPhase + " "
				+ c.isDefaultPrevented() + " " + c.code + " " + c.controllerIdx + " " + c.xvalue + " " + c.yvalue
				+ " " + Std.isOfType(c, GamePadAnalogEvent));
		});
		s.dispatchEvent(new GamePadAnalogEvent(false, true, 5, 2, 0.75, -0.25));
	}

	static function mouseAndKeyEvents() {
		Out.p(MouseEventEx.LEFT_BUTTON + " " + MouseEventEx.RIGHT_BUTTON + " " + MouseEventEx.MIDDLE_BUTTON);
		var m = new MouseEventEx(MouseEvent.CLICK);
		Out.p(m.bubbles + " " + m.cancelable + " " + m.mouseIdx + " " + m.buttonIdx + " " + m.nestingIdx + " "
			+ Std.isOfType(m, MouseEvent));
		m.mouseIdx = 3;
		m.buttonIdx = 2;
		m.nestingIdx = 1;
		m.localX = 10;
		var mc:MouseEventEx = cast m.clone();
		Out.p(Std.isOfType(mc, MouseEventEx) + " " + mc.mouseIdx + " " + mc.buttonIdx + " " + mc.nestingIdx + " "
			+ mc.localX);
		Out.p(new MouseEventEx(MouseEvent.MOUSE_MOVE).toString());
		var k = new KeyboardEventEx(KeyboardEvent.KEY_DOWN, true, false, 0, GamePad.PAD_A);
		Out.p(k.controllerIdx + " " + StringTools.hex(k.keyCode) + " " + Std.isOfType(k, KeyboardEvent));
		k.controllerIdx = 4;
		var kc:KeyboardEventEx = cast k.clone();
		Out.p(Std.isOfType(kc, KeyboardEventEx) + " " + kc.controllerIdx + " " + StringTools.hex(kc.keyCode));
		Out.p(kc.toString());
	}

	static function main() {
		var ext:Dynamic = get("rediduduv.rir.Extensions");
		flash.Lib.current.stage.addEventListener("mouseCursorChange", function(e:Dynamic) {
			Out.p("stage hears " + e.cursor + " " + e.mouseIdx + " " + Std.isOfType(e, Event));
		});
		padCodes();
		switches(ext, "off");
		Extensions.enabled = true;
		switches(ext, "on");
		Extensions.enabled = false;
		diagnostics();
		padEvent();
		mouseAndKeyEvents();
	}
}
