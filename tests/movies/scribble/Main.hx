// A hostile drawing: one Shape with 100,000 stroke segments scribbled across the left box and a
// fill of 10,000 points scribbled across the right box, every edge crossing many others. The
// frames must still arrive (tests/tools/conformance/ScribbleImageTest plays two and looks at
// them); the points come from a small generator whose products stay exact in a Number.
import flash.display.Shape;

class Main {
	static var seed = 1;

	static function next(range:Int):Int {
		seed = (seed * 75 + 74) % 65537;
		return seed % range;
	}

	static function main() {
		var shape = new Shape();
		var g = shape.graphics;
		g.lineStyle(1, 0x0000FF);
		g.moveTo(10, 60);
		for (i in 0...100000)
			g.lineTo(10 + next(180), 60 + next(180));
		g.lineStyle();
		g.beginFill(0xFF0000);
		g.moveTo(210, 60);
		for (i in 0...10000)
			g.lineTo(210 + next(180), 60 + next(180));
		g.endFill();
		flash.Lib.current.addChild(shape);
		Out.p("scribble drawn " + seed);
	}
}
