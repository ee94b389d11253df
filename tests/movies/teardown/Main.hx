// Player objects kept by script until the movie closes: held in static variables, so only the
// machine's own tear-down lets them go. A drawn Shape, Sprites with graphics, a Bitmap with its
// BitmapData and a TextField with text, each kind both off the stage and on it. Closing the
// movie must release every one of them cleanly.
import flash.display.Bitmap;
import flash.display.BitmapData;
import flash.display.Shape;
import flash.display.Sprite;
import flash.text.TextField;

class Main {
	static var shape:Shape;
	static var sprite:Sprite;
	static var shown:Sprite;
	static var bitmap:Bitmap;
	static var data:BitmapData;
	static var field:TextField;
	static var all:Array<Dynamic>;

	static function main() {
		shape = new Shape();
		shape.graphics.beginFill(0xFF0000);
		Out.p(shape.width + " " + shape.height);
		shape.graphics.drawRect(0, 0, 20, 10);
		Out.p(shape.width + " " + shape.height);

		sprite = new Sprite();
		sprite.graphics.lineStyle(2, 0x0000FF);
		sprite.graphics.moveTo(0, 0);
		sprite.graphics.lineTo(30, 0);
		sprite.addChild(new Shape());

		// One on the stage, holding the Shape drawn above.
		shown = new Sprite();
		shown.graphics.beginFill(0x00FF00);
		shown.graphics.drawCircle(50, 50, 10);
		shown.addChild(shape);
		flash.Lib.current.addChild(shown);
		Out.p(shown.numChildren + " " + shape.parent.numChildren);

		data = new BitmapData(8, 4, true, 0xFFFF0000);
		bitmap = new Bitmap(data);
		Out.p(data.width + " " + data.height + " " + StringTools.hex(data.getPixel32(1, 1)) + " " + (bitmap.bitmapData == data));

		field = new TextField();
		field.text = "closing";
		Out.p(field.text + " " + field.length);

		// The same kinds on the stage: a second Bitmap of the data and a second field.
		var onStage = new TextField();
		onStage.text = "shown";
		shown.addChild(new Bitmap(data));
		shown.addChild(onStage);
		Out.p(shown.numChildren);

		// A cycle through script: the array holds the objects and an object that holds the array.
		all = [shape, sprite, shown, bitmap, data, field];
		var box:Dynamic = {};
		box.all = all;
		all.push(box);
		Out.p(all.length);
		Out.p("teardown done");
	}
}
