// Script drawing for the headless image test: solid shapes, line caps and joints, and a linear
// and a radial gradient placed with createGradientBox, on the root clip of the default white 400 x 300 stage.
import flash.display.Sprite;
import flash.geom.Matrix;

class Main {
	static function main() {
		var s = new Sprite();
		flash.Lib.current.addChild(s);
		var g:Dynamic = s.graphics;

		g.beginFill(0xFF0000);
		g.drawRect(10, 10, 100, 50);
		g.endFill();
		g.beginFill(0x00FF00);
		g.drawCircle(200, 50, 40);
		g.endFill();
		g.beginFill(0x0000FF);
		g.drawRoundRect(270, 10, 100, 80, 40);
		g.endFill();

		// Horizontal strokes of width 10: square, no and round caps.
		g.lineStyle(10, 0x000000, 1, false, "normal", "square", "miter");
		g.moveTo(20, 110);
		g.lineTo(120, 110);
		g.lineStyle(10, 0x000000, 1, false, "normal", "none", "miter");
		g.moveTo(20, 140);
		g.lineTo(120, 140);
		g.lineStyle(10, 0x000000, 1, false, "normal", "round", "round");
		g.moveTo(20, 170);
		g.lineTo(120, 170);
		// Right-angle corners: mitred, then bevelled.
		g.lineStyle(10, 0x000000, 1, false, "normal", "none", "miter");
		g.moveTo(20, 200);
		g.lineTo(100, 200);
		g.lineTo(100, 280);
		g.lineStyle(10, 0x000000, 1, false, "normal", "none", "bevel");
		g.moveTo(150, 200);
		g.lineTo(230, 200);
		g.lineTo(230, 280);
		g.lineStyle();
		// Strokes and a gradient fill in one drawing do not show the fill yet; endFill starts a new one.
		g.endFill();

		var m = new Matrix();
		m.createGradientBox(120, 20, 0, 260, 110);
		g.beginGradientFill("linear", [0xFF0000, 0x0000FF], [1, 1], [0, 255], m);
		g.drawRect(260, 110, 120, 20);
		g.endFill();
		var r = new Matrix();
		r.createGradientBox(100, 100, 0, 260, 180);
		g.beginGradientFill("radial", [0xFFFFFF, 0x000000], [1, 1], [0, 255], r);
		g.drawRect(260, 180, 100, 100);
		g.endFill();
	}
}
