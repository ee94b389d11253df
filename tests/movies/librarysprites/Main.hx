// Sprites of the written movie's library bound to script classes (the fixture binds Kid to a
// sprite symbol holding a 40 x 40 square): made by script a Kid carries its symbol's child from
// its constructor on, a class of no symbol starts empty. A hit area takes the clicks over it for
// its owner; the owner's handler clears it, so the next click there reaches the Kid itself.
// Played alone (no symbol bound) every Kid is empty: expected.txt is that run.
import flash.display.Shape;
import flash.display.Sprite;
import flash.events.MouseEvent;

class Kid extends Sprite {
	public function new() {
		super();
		Out.p("kid children " + numChildren + " " + Std.isOfType(numChildren > 0 ? getChildAt(0) : null, Shape));
	}
}

class Plain extends Sprite {}

class Main {
	static function main() {
		var k = new Kid();
		Out.p("kid size " + k.width + " " + k.height);
		Out.p("plain children " + new Plain().numChildren);
		var owner = new Sprite();
		owner.graphics.beginFill(0x00FF00);
		owner.graphics.drawRect(0, 0, 40, 40);
		owner.x = 100;
		owner.y = 100;
		k.x = 300;
		k.y = 300;
		// The hit area lies below its owner: the owner is asked first.
		flash.Lib.current.addChild(k);
		flash.Lib.current.addChild(owner);
		Out.p("hitArea " + (owner.hitArea == null));
		owner.hitArea = k;
		Out.p("hitArea " + (owner.hitArea == k));
		owner.addEventListener(MouseEvent.CLICK, function(e:MouseEvent) {
			Out.p("owner click " + e.stageX + " " + e.stageY);
			owner.hitArea = null;
			Out.p("hitArea " + (owner.hitArea == null));
		});
		k.addEventListener(MouseEvent.CLICK, function(e:MouseEvent) Out.p("kid click " + (e.target == k)));
	}
}
