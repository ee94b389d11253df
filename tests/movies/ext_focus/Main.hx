// FocusManager over a grid of tab-enabled sprites: controllers mapped onto focus groups, the
// focus-group masks, focus per controller, moveFocus and findFocus (with and without wrapping),
// modal clips, the two switches, and the extension gate.
import flash.display.InteractiveObject;
import flash.display.Sprite;
import rediduduv.rir.Extensions;
import rediduduv.rir.FocusManager as FM;

class Main {
	static function name(o:InteractiveObject):String {
		return o == null ? "null" : o.name;
	}

	// A 40-pixel square at (x, y) in parent.
	static function square(parent:Sprite, n:String, x:Float, y:Float, tab:Bool):Sprite {
		var s = new Sprite();
		s.name = n;
		s.graphics.beginFill(0x3060C0);
		s.graphics.drawRect(0, 0, 40, 40);
		s.graphics.endFill();
		s.x = x;
		s.y = y;
		if (tab)
			s.tabEnabled = true;
		parent.addChild(s);
		return s;
	}

	static function holder(parent:Sprite, n:String, y:Float):Sprite {
		var s = new Sprite();
		s.name = n;
		s.y = y;
		parent.addChild(s);
		return s;
	}

	static function main() {
		var root = flash.Lib.current;
		// s0 s1 s2 on the first row, s3 s4 s5 on the second: 40-pixel squares 60 pixels apart.
		var s = [for (i in 0...6) square(root, "s" + i, 10 + (i % 3) * 60, 10 + Std.int(i / 3) * 60, true)];
		// The modal area, far below the grid.
		var pane = holder(root, "pane", 300);
		var p0 = square(pane, "p0", 10, 0, true);
		square(pane, "p1", 70, 0, true);
		// Two squares only groups 1 and 2 may focus.
		var lock = holder(root, "lock", 400);
		var b0 = square(lock, "b0", 10, 0, true);
		square(lock, "b1", 70, 0, true);
		// Mask inheritance: containers and children that never join a tab list.
		var m = holder(root, "m", 0);
		var m2 = holder(root, "m2", 0);
		var early = holder(m, "early", 0);

		Out.p(FM.numFocusGroups);
		Extensions.enabled = true;
		Out.p([for (c in 0...16) FM.getControllerFocusGroup(c)].join(" "));
		Out.p(FM.setControllerFocusGroup(0, 1) + " " + FM.setControllerFocusGroup(2, 1) + " "
			+ FM.getControllerMaskByFocusGroup(1) + " " + FM.numFocusGroups);
		Out.p(FM.setControllerFocusGroup(3, 5) + " " + FM.numFocusGroups + " " + FM.setControllerFocusGroup(16, 0) + " "
			+ FM.setControllerFocusGroup(4, 16) + " " + FM.getControllerFocusGroup(3) + " "
			+ FM.getControllerFocusGroup(16) + " " + FM.getControllerMaskByFocusGroup(0));
		FM.setControllerFocusGroup(0, 0);
		FM.setControllerFocusGroup(2, 0);
		FM.setControllerFocusGroup(3, 0);
		Out.p(FM.numFocusGroups + " " + FM.getControllerMaskByFocusGroup(0));

		// Masks: a container passes its mask down; a mask never set is the parent's, kept once read.
		Out.p(FM.getFocusGroupMask(s[0]));
		FM.setFocusGroupMask(lock, 6);
		FM.setFocusGroupMask(m, 6);
		var late = holder(m, "late", 0);
		var unread = holder(m, "unread", 0);
		Out.p(FM.getFocusGroupMask(early) + " " + FM.getFocusGroupMask(late));
		FM.setFocusGroupMask(m2, 9);
		m2.addChild(late);
		m2.addChild(unread);
		Out.p(FM.getFocusGroupMask(late) + " " + FM.getFocusGroupMask(unread));
		FM.setFocusGroupMask(early, 0x10003);
		Out.p(FM.getFocusGroupMask(early) + " " + FM.getFocusGroupMask(null));

		// Focus per controller: controllers 1 and 3 share group 0 with controller 0.
		FM.setFocus(s[0]);
		Out.p(name(FM.getFocus()) + " " + name(FM.getFocus(1)) + " " + name(FM.getFocus(3)));
		Out.p(name(FM.moveFocus("tab")) + " " + name(FM.getFocus()));
		Out.p(name(FM.moveFocus("right")) + " " + name(FM.moveFocus("down")) + " " + name(FM.moveFocus("left")) + " "
			+ name(FM.moveFocus("up")));
		// A start object: Tab still steps from the focus, the arrows from the start object.
		Out.p(name(FM.moveFocus("tab", s[4])) + " " + name(FM.moveFocus("right", s[3])));

		// findFocus leaves the focus alone and may wrap around.
		Out.p(name(FM.findFocus("right", null, true, s[2])) + " " + name(FM.findFocus("right", null, false, s[2])) + " "
			+ name(FM.findFocus("left")) + " " + name(FM.getFocus()));
		// Wrapping arrows enter from the far side: left to the largest right edge, up to the largest
		// bottom edge, down to the smallest top edge (the first of a tie).
		Out.p(name(FM.findFocus("left", null, true, s[0])) + " " + name(FM.findFocus("up", null, true, s[1])) + " "
			+ name(FM.findFocus("down", null, true, p0)));
		Out.p(name(FM.findFocus("shifttab", null, true, s[0])) + " " + name(FM.findFocus("shifttab", lock, true)) + " "
			+ name(FM.findFocus("shifttab", lock, false)) + " " + name(FM.findFocus("tab", lock, true)) + " "
			+ name(FM.findFocus("down", lock, true, b0)));
		Out.p(name(FM.moveFocus("diagonal")) + " " + name(FM.findFocus("diagonal", null, true)) + " " + name(FM.getFocus()));

		// A modal clip confines Tab to its children from the next step on.
		FM.setFocus(s[0]);
		FM.moveFocus("tab");
		FM.setModalClip(pane);
		Out.p((FM.getModalClip() == pane) + " " + name(FM.moveFocus("tab")) + " " + name(FM.moveFocus("tab")) + " "
			+ name(FM.moveFocus("tab")));
		FM.setModalClip(null);
		Out.p(name(FM.getModalClip()) + " " + name(FM.moveFocus("tab")));

		// The switches are 2-bit fields; moveFocus works while the focus keys are off.
		Out.p(FM.alwaysEnableArrowKeys + " " + FM.disableFocusKeys);
		FM.alwaysEnableArrowKeys = true;
		FM.disableFocusKeys = true;
		Out.p(FM.alwaysEnableArrowKeys + " " + FM.disableFocusKeys);
		FM.setFocus(s[0]);
		Out.p(name(FM.moveFocus("right")));
		FM.alwaysEnableArrowKeys = false;
		FM.disableFocusKeys = false;
		Out.p(FM.alwaysEnableArrowKeys + " " + FM.disableFocusKeys);

		// The gate: gated members do nothing; setFocus, getFocus and numFocusGroups still work.
		Extensions.enabled = false;
		Out.p(name(FM.moveFocus("tab")) + " " + FM.setControllerFocusGroup(1, 1) + " "
			+ FM.getControllerMaskByFocusGroup(0) + " " + name(FM.findFocus("tab", null, true)) + " "
			+ FM.getFocusGroupMask(s[0]) + " " + FM.numFocusGroups + " " + name(FM.getFocus()));
		FM.alwaysEnableArrowKeys = true;
		FM.setModalClip(pane);
		FM.setFocus(s[2]);
		Out.p(name(FM.getFocus()) + " " + name(FM.getModalClip()));
		Extensions.enabled = true;
		Out.p(FM.alwaysEnableArrowKeys + " " + FM.getControllerFocusGroup(1) + " " + name(FM.getModalClip()));
	}
}
