package rediduduv.rir;

import flash.display.BitmapData;
import flash.text.TextField;

// The text-field extensions, declared by hand for the corpus movies.
@:final extern class TextFieldEx extends InteractiveObjectEx {
	public static var VALIGN_NONE(default, never):String;
	public static var VALIGN_TOP(default, never):String;
	public static var VALIGN_CENTER(default, never):String;
	public static var VALIGN_BOTTOM(default, never):String;
	public static var TEXTAUTOSZ_NONE(default, never):String;
	public static var TEXTAUTOSZ_SHRINK(default, never):String;
	public static var TEXTAUTOSZ_FIT(default, never):String;
	public static var VAUTOSIZE_NONE(default, never):String;
	public static var VAUTOSIZE_TOP(default, never):String;
	public static var VAUTOSIZE_CENTER(default, never):String;
	public static var VAUTOSIZE_BOTTOM(default, never):String;

	public static function appendHtml(textField:TextField, newHtml:String):Void;
	public static function setVerticalAlign(textField:TextField, valign:String):Void;
	public static function getVerticalAlign(textField:TextField):String;
	public static function setVerticalAutoSize(textField:TextField, vautoSize:String):Void;
	public static function getVerticalAutoSize(textField:TextField):String;
	public static function setTextAutoSize(textField:TextField, autoSz:String):Void;
	public static function getTextAutoSize(textField:TextField):String;
	public static function setIMEEnabled(textField:TextField, isEnabled:Bool):Void;
	public static function setImageSubstitutions(textField:TextField, substInfo:Dynamic):Void;
	public static function updateImageSubstitution(textField:TextField, id:String, image:BitmapData):Void;
	public static function setNoTranslate(textField:TextField, noTranslate:Bool):Void;
	public static function getNoTranslate(textField:TextField):Bool;
	public static function setBidirectionalTextEnabled(textField:TextField, en:Bool):Void;
	public static function getBidirectionalTextEnabled(textField:TextField):Bool;
	public static function setSelectionTextColor(textField:TextField, selColor:UInt):Void;
	public static function getSelectionTextColor(textField:TextField):UInt;
	public static function setSelectionBkgColor(textField:TextField, selColor:UInt):Void;
	public static function getSelectionBkgColor(textField:TextField):UInt;
	public static function setInactiveSelectionTextColor(textField:TextField, selColor:UInt):Void;
	public static function getInactiveSelectionTextColor(textField:TextField):UInt;
	public static function setInactiveSelectionBkgColor(textField:TextField, selColor:UInt):Void;
	public static function getInactiveSelectionBkgColor(textField:TextField):UInt;
	public static function setForceVector(textField:TextField, forceVector:Bool):Void;
	public static function getForceVector(textField:TextField):UInt;
}
