package rediduduv.rir;

import flash.system.ApplicationDomain;

// The player's diagnostics, declared by hand for the corpus movies.
@:final extern class SystemEx {
	public static var REPORT_SHORT_FILENAMES(default, never):UInt;
	public static var REPORT_NO_CIRCULAR_REFERENCES(default, never):UInt;
	public static var REPORT_SUPPRESS_OVERALL_STATS(default, never):UInt;
	public static var REPORT_ONLY_ANON_OBJ_ADDRESSES(default, never):UInt;
	public static var actionVerbose:Bool;
	public static function setBackgroundAlpha(alpha:Float):Void;
	public static function getStackTrace():String;
	public static function getCodeFileName():String;
	public static function getCodeFileNames():Array<String>;
	public static function describeType(o:Dynamic):String;
	public static function printObjectsReport(runGC:Bool = true, flags:UInt = 11, swfFilter:String = null):Void;
	public static function getApplicationDomainClasses(domain:ApplicationDomain = null):Dynamic;
}
