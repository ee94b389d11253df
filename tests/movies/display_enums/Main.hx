// The display enumeration classes' constants, and a Shader class whose members are not
// implemented (they log so, answer the machine's empty result and throw nothing).
class Main {
	static function cls(name:String):Dynamic {
		return untyped __global__["flash.utils.getDefinitionByName"](name);
	}

	static function main() {
		var bm = cls("flash.display.BlendMode");
		Out.p(bm.ADD + " " + bm.ALPHA + " " + bm.DARKEN + " " + bm.DIFFERENCE + " " + bm.ERASE + " " + bm.HARDLIGHT + " "
			+ bm.INVERT + " " + bm.LAYER + " " + bm.LIGHTEN + " " + bm.MULTIPLY + " " + bm.NORMAL + " " + bm.OVERLAY + " "
			+ bm.SCREEN + " " + bm.SUBTRACT);
		var sa = cls("flash.display.StageAlign");
		Out.p(sa.TOP_LEFT + " " + sa.BOTTOM_RIGHT + " " + sa.LEFT + " " + sa.TOP);
		var cmd = cls("flash.display.GraphicsPathCommand");
		Out.p(cmd.NO_OP + " " + cmd.MOVE_TO + " " + cmd.LINE_TO + " " + cmd.CURVE_TO + " " + cmd.WIDE_MOVE_TO + " "
			+ cmd.WIDE_LINE_TO + " " + cmd.CUBIC_CURVE_TO);
		var ch = cls("flash.display.BitmapDataChannel");
		Out.p(ch.RED + " " + ch.GREEN + " " + ch.BLUE + " " + ch.ALPHA);
		Out.p(cls("flash.display.ActionScriptVersion").ACTIONSCRIPT3 + " " + cls("flash.display.SWFVersion").FLASH9);
		Out.p(cls("flash.display.StageScaleMode").NO_SCALE + " " + cls("flash.display.StageQuality").BEST + " "
			+ cls("flash.display.StageDisplayState").FULL_SCREEN_INTERACTIVE);
		Out.p(cls("flash.display.CapsStyle").SQUARE + " " + cls("flash.display.JointStyle").MITER + " "
			+ cls("flash.display.LineScaleMode").VERTICAL + " " + cls("flash.display.GradientType").RADIAL + " "
			+ cls("flash.display.SpreadMethod").REFLECT + " " + cls("flash.display.InterpolationMethod").LINEAR_RGB + " "
			+ cls("flash.display.GraphicsPathWinding").NON_ZERO + " " + cls("flash.display.PixelSnapping").AUTO);
		Out.p(cls("flash.display.ShaderParameterType").MATRIX4X4 + " " + cls("flash.display.ShaderPrecision").FAST);
		var job:Dynamic = untyped __new__(cls("flash.display.ShaderJob"));
		Out.p(job.start() + " " + job.progress);
	}
}
