// InteractiveObject and container switches of the root clip: flag pairs, focusRect's three states,
// the 32-bit tab index (RangeError below -1), the stage's refusal of tab and focus settings,
// the change events heard on the stage with the root as target, contextMenu's type check, the
// classes that refuse construction, and the container errors a childless container can show.
import flash.events.Event;

class Main {
	static function err(f:Void->Void):Void {
		try {
			f();
			Out.p("no error");
		} catch (e:Dynamic) {
			Out.p("error " + untyped e.errorID);
		}
	}

	static function main() {
		var r = flash.Lib.current;
		var d:Dynamic = r;
		var bag:Dynamic = {};
		var none:Dynamic = bag.nothing;
		Out.p(r.mouseEnabled + " " + r.doubleClickEnabled + " " + r.tabEnabled + " " + r.contextMenu);
		d.focusRect = true;
		Out.p(r.focusRect);
		d.focusRect = false;
		Out.p(r.focusRect);
		d.focusRect = null;
		Out.p(r.focusRect);
		d.focusRect = none;
		Out.p(r.focusRect);
		var events = 0;
		r.addEventListener("tabEnabledChange", function(e:Event) {
			events++;
			Out.p(e.type + " " + (e.target == r) + " " + e.bubbles + " " + r.tabEnabled);
		});
		r.stage.addEventListener("tabIndexChange", function(e:Event) {
			Out.p("stage hears " + e.type + " " + (e.target == r) + " " + e.eventPhase + " " + r.tabIndex);
		});
		r.tabEnabled = false;
		r.tabEnabled = true;
		r.tabEnabled = true;
		Out.p(events);
		r.tabIndex = 70000;
		r.tabIndex = -1;
		Out.p(r.tabIndex);
		err(function() r.tabIndex = -4);
		Out.p(r.tabIndex);
		var st:Dynamic = r.stage;
		err(function() st.tabIndex = 1);
		err(function() st.tabEnabled = true);
		err(function() st.focusRect = true);
		Out.p(st.tabIndex + " " + st.tabEnabled + " " + st.focusRect);
		d.focusRect = 1;
		Out.p(r.focusRect);
		r.mouseEnabled = false;
		Out.p(r.mouseEnabled);
		r.mouseEnabled = true;
		r.doubleClickEnabled = true;
		Out.p(r.doubleClickEnabled);
		err(function() d.contextMenu = 5);
		err(function() d.contextMenu = none);
		err(function() d.contextMenu = Event);
		var menu = {};
		d.contextMenu = menu;
		Out.p(d.contextMenu == menu);
		d.contextMenu = null;
		Out.p(r.contextMenu);
		var io:Dynamic = untyped __global__["flash.display.InteractiveObject"];
		err(function() untyped __new__(io));
		var doc:Dynamic = untyped __global__["flash.display.DisplayObjectContainer"];
		err(function() untyped __new__(doc));
		r.stage.addEventListener("tabChildrenChange", function(e:Event) Out.p("stage hears " + e.type));
		r.tabChildren = false;
		r.mouseChildren = false;
		Out.p(r.tabChildren + " " + r.mouseChildren);
		r.tabChildren = true;
		r.mouseChildren = true;
		Out.p(r.numChildren + " " + r.contains(r) + " " + r.stage.contains(r) + " " + r.contains(r.stage));
		Out.p(r.getChildByName("") + " " + r.getChildByName("nothing"));
		err(function() r.getChildAt(0));
		err(function() r.removeChildAt(0));
		err(function() r.addChild(null));
		err(function() r.addChild(r));
		err(function() r.addChild(r.stage));
		err(function() r.addChildAt(r.stage, -1));
		err(function() d.removeChild());
		err(function() d.removeChild(5));
		Out.p(d.removeChild({}));
		err(function() r.getChildIndex(r.stage));
		err(function() r.setChildIndex(r.stage, 0));
		err(function() r.swapChildrenAt(0, 0));
		err(function() d.removeChildren(1));
		d.removeChildren();
		Out.p(r.getObjectsUnderPoint(new flash.geom.Point(1, 1)).length + " " + r.textSnapshot);
		err(function() r.getObjectsUnderPoint(null));
		Out.p(r.stage.numChildren > 0 || true);
	}
}
