<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>CAboutDlg</name>
    <message>
        <source>Turnsightのﾊﾞｰｼﾞｮﾝ情報</source>
        <translation>About Turnsight</translation>
    </message>
</context>
<context>
    <name>CBatchExportDlg</name>
    <message>
        <source>フォルダの指定</source>
        <translation>Choose a Folder</translation>
    </message>
    <message>
        <source>画像データの一括出力</source>
        <translation>Export All Images</translation>
    </message>
    <message>
        <source>出力先：</source>
        <translation>Folder:</translation>
    </message>
    <message>
        <source>参照(&amp;B)</source>
        <translation>&amp;Browse...</translation>
    </message>
    <message>
        <source>画像の回転</source>
        <translation>Rotate images</translation>
    </message>
    <message>
        <source>ｷｬﾝｾﾙ</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>出力先フォルダが指定されていません.</source>
        <translation>No output folder has been chosen.</translation>
    </message>
    <message>
        <source>出力先フォルダに書き込めません.</source>
        <translation>The output folder cannot be written to.</translation>
    </message>
    <message>
        <source>データがオープン出来ません.</source>
        <translation>The data cannot be opened.</translation>
    </message>
    <message>
        <source>%1 枚の画像を出力出来ませんでした.</source>
        <translation>%1 images could not be exported.</translation>
    </message>
    <message>
        <source>画像データが読み取れません</source>
        <translation>Image data cannot be read</translation>
    </message>
    <message>
        <source>一時ファイルが作成出来ません</source>
        <translation>A temporary file cannot be created</translation>
    </message>
    <message>
        <source>画像ファイルが作成出来ません</source>
        <translation>The image file cannot be created</translation>
    </message>
    <message>
        <source>画像ファイルが書き込めません</source>
        <translation>The image file cannot be written</translation>
    </message>
    <message>
        <source>データファイルが途中で切れています</source>
        <translation>The data file is cut short</translation>
    </message>
    <message>
        <source>データファイルにありません (ヘッダーの枚数より前に終わっています)</source>
        <translation>Not in the data file (it ends before the header&apos;s image count)</translation>
    </message>
    <message>
        <source>メモリが足りません</source>
        <translation>Not enough memory</translation>
    </message>
    <message>
        <source>%1: %2 枚</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>展開するＬＵＭデータ</source>
        <translation>LUM Data to Export</translation>
    </message>
</context>
<context>
    <name>CCalibrationDlg</name>
    <message>
        <source>校正</source>
        <translation>Calibration</translation>
    </message>
    <message>
        <source>倍率:</source>
        <translation>Magnification:</translation>
    </message>
    <message>
        <source>(なし)</source>
        <translation>(none)</translation>
    </message>
    <message>
        <source>1 ピクセルの長さ (µm):</source>
        <translation>Length of one pixel (µm):</translation>
    </message>
    <message>
        <source>校正なし</source>
        <translation>Not calibrated</translation>
    </message>
    <message>
        <source>書き出し(&amp;E)...</source>
        <translation>&amp;Export...</translation>
    </message>
    <message>
        <source>読み込み(&amp;I)...</source>
        <translation>&amp;Import...</translation>
    </message>
    <message>
        <source>校正ファイル (*.txt);;すべてのファイル (*)</source>
        <translation>Calibration files (*.txt);;All files (*)</translation>
    </message>
    <message>
        <source>校正の書き出し</source>
        <translation>Export Calibration</translation>
    </message>
    <message>
        <source>校正の読み込み</source>
        <translation>Import Calibration</translation>
    </message>
    <message>
        <source>%1 に書き込めませんでした.</source>
        <translation>Could not write %1.</translation>
    </message>
    <message>
        <source>%1 を読み込めませんでした.</source>
        <translation>Could not read %1.</translation>
    </message>
</context>
<context>
    <name>CColorToneDlg</name>
    <message>
        <source>色調設定</source>
        <translation>Color Tone</translation>
    </message>
</context>
<context>
    <name>CColorUpdateDlg</name>
    <message>
        <source>ｷｬﾝｾﾙ</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>CControlPanel</name>
    <message>
        <source>ms</source>
        <translation>ms</translation>
    </message>
    <message>
        <source>0度</source>
        <translation>0°</translation>
    </message>
    <message>
        <source>25度</source>
        <translation>25°</translation>
    </message>
    <message>
        <source>35度</source>
        <translation>35°</translation>
    </message>
    <message>
        <source>45度</source>
        <translation>45°</translation>
    </message>
    <message>
        <source>55度</source>
        <translation>55°</translation>
    </message>
</context>
<context>
    <name>CExpandDlg</name>
    <message>
        <source>データの展開</source>
        <translation>Expanding Data</translation>
    </message>
    <message>
        <source>中止(&amp;C)</source>
        <translation>&amp;Cancel</translation>
    </message>
    <message>
        <source>%1 枚/秒</source>
        <translation>%1 images/s</translation>
    </message>
    <message>
        <source>データの展開(To memory)</source>
        <translation>Expanding Data (To memory)</translation>
    </message>
    <message>
        <source>データの展開(To HDD)</source>
        <translation>Expanding Data (To HDD)</translation>
    </message>
</context>
<context>
    <name>CMainFrame</name>
    <message>
        <source>チルト 0 の回転は画像の面内のため奥行きがありません: 通常の画像を表示しています</source>
        <translation>No depth at tilt 0, where the turn is in the picture&apos;s plane: the plain picture is shown</translation>
    </message>
    <message>
        <source>このチルトの画像は回転していないため、通常の画像を表示しています</source>
        <translation>The images at this tilt do not turn: the plain picture is shown</translation>
    </message>
    <message>
        <source>ステレオ表示の 入/切
ステレオ表示の切り替え</source>
        <translation>Turn the stereo view on or off
Toggle stereo view</translation>
    </message>
    <message>
        <source>ステレオ(&amp;E)</source>
        <translation>St&amp;ereo</translation>
    </message>
    <message>
        <source>オフ(&amp;O)</source>
        <translation>&amp;Off</translation>
    </message>
    <message>
        <source>アナグリフ 赤/シアン(&amp;A)</source>
        <translation>&amp;Anaglyph (red-cyan)</translation>
    </message>
    <message>
        <source>アナグリフ グレー(&amp;G)</source>
        <translation>Anaglyph (&amp;grey)</translation>
    </message>
    <message>
        <source>左右に並べる 平行法(&amp;P)</source>
        <translation>Side by side (&amp;parallel)</translation>
    </message>
    <message>
        <source>左右に並べる 交差法(&amp;C)</source>
        <translation>Side by side (&amp;cross-eyed)</translation>
    </message>
    <message>
        <source>視差(&amp;X)</source>
        <translation>Par&amp;allax</translation>
    </message>
    <message>
        <source>%1 度</source>
        <translation>%1 degrees</translation>
    </message>
    <message>
        <source>ﾚﾃﾞｨ</source>
        <translation>Ready</translation>
    </message>
    <message>
        <source>再生速度 %1 fps</source>
        <translation>Playback %1 fps</translation>
    </message>
    <message>
        <source>保存しました: %1</source>
        <translation>Saved: %1</translation>
    </message>
    <message>
        <source>既存のﾌｧｲﾙを開く
開く</source>
        <translation>Open an existing file
Open</translation>
    </message>
    <message>
        <source>色調
色調の設定をします</source>
        <translation>Color tone
Set the color tone</translation>
    </message>
    <message>
        <source>ﾌﾟﾛｸﾞﾗﾑの情報、ﾊﾞｰｼﾞｮﾝそして著作権を表示
ﾊﾞｰｼﾞｮﾝ情報</source>
        <translation>Show the program&apos;s information, version and copyright
About</translation>
    </message>
    <message>
        <source>ｱﾌﾟﾘｹｰｼｮﾝを終了し、ﾌｧｲﾙの保存を指示
終了</source>
        <translation>Quit the application
Exit</translation>
    </message>
    <message>
        <source>ﾂｰﾙ ﾊﾞｰの 表示/非表示
ﾂｰﾙ ﾊﾞｰの表示切り替え</source>
        <translation>Show or hide the toolbar
Toggle Toolbar</translation>
    </message>
    <message>
        <source>ｽﾃｰﾀｽ ﾊﾞｰの 表示/非表示
ｽﾃｰﾀｽ ﾊﾞｰの表示切り替え</source>
        <translation>Show or hide the status bar
Toggle Status Bar</translation>
    </message>
    <message>
        <source>ｶﾅ</source>
        <translation>KANA</translation>
    </message>
    <message>
        <source>ﾌｧｲﾙ(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>開く(&amp;O)...	Ctrl+O</source>
        <translation>&amp;Open...	Ctrl+O</translation>
    </message>
    <message>
        <source>名前を付けて保存(&amp;A)</source>
        <translation>Save &amp;As...</translation>
    </message>
    <message>
        <source>画像に名前を付けて保存(&amp;C)</source>
        <translation>Save Pi&amp;cture As...</translation>
    </message>
    <message>
        <source>データの変換(&amp;V)</source>
        <translation>Con&amp;vert Data...</translation>
    </message>
    <message>
        <source>画像データの一括出力(&amp;T)</source>
        <translation>Expor&amp;t All Images...</translation>
    </message>
    <message>
        <source>自己展開データの作成(&amp;E)</source>
        <translation>Create S&amp;elf-Extracting Data...</translation>
    </message>
    <message>
        <source>指定のﾌｧｲﾙを開く</source>
        <translation>Open this file</translation>
    </message>
    <message>
        <source>ｱﾌﾟﾘｹｰｼｮﾝの終了(&amp;X)</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>表示(&amp;V)</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>ﾂｰﾙ ﾊﾞｰ(&amp;T)</source>
        <translation>&amp;Toolbar</translation>
    </message>
    <message>
        <source>色調(&amp;C)...</source>
        <translation>&amp;Color Tone...</translation>
    </message>
    <message>
        <source>十字線(&amp;R)</source>
        <translation>Center C&amp;ross</translation>
    </message>
    <message>
        <source>ｳｨﾝﾄﾞｳに合わせる(&amp;F)</source>
        <translation>&amp;Fit to Window</translation>
    </message>
    <message>
        <source>拡大(&amp;I)</source>
        <translation>Zoom &amp;In</translation>
    </message>
    <message>
        <source>縮小(&amp;O)</source>
        <translation>Zoom &amp;Out</translation>
    </message>
    <message>
        <source>拡大率を戻す(&amp;Z)</source>
        <translation>Reset &amp;Zoom</translation>
    </message>
    <message>
        <source>全画面表示(&amp;U)</source>
        <translation>F&amp;ull Screen</translation>
    </message>
    <message>
        <source>ﾏｳｽ ﾎｲｰﾙで回転(&amp;W)</source>
        <translation>&amp;Wheel Turns the Object</translation>
    </message>
    <message>
        <source>ｽﾃｰﾀｽ ﾊﾞｰ(&amp;S)</source>
        <translation>&amp;Status Bar</translation>
    </message>
    <message>
        <source>ﾍﾙﾌﾟ(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>Turnsight のﾊﾞｰｼﾞｮﾝ情報(&amp;A)...</source>
        <translation>&amp;About Turnsight...</translation>
    </message>
    <message>
        <source>最近使ったﾌｧｲﾙ</source>
        <translation>Recent File</translation>
    </message>
    <message>
        <source>Web ページとして出力(&amp;W)</source>
        <translation>Save as &amp;Web Page...</translation>
    </message>
    <message>
        <source>動画として保存(&amp;M)</source>
        <translation>Save as Vi&amp;deo...</translation>
    </message>
    <message>
        <source>校正した長さのスケールバーを表示 (校正が必要です)</source>
        <translation>Show a scale bar of calibrated length (needs a calibration)</translation>
    </message>
    <message>
        <source>画像の上をドラッグして長さと角度を測定
測定</source>
        <translation>Drag on the picture to measure a length and an angle
Measure</translation>
    </message>
    <message>
        <source>校正(&amp;L)...</source>
        <translation>Ca&amp;librate...</translation>
    </message>
    <message>
        <source>スケールバー(&amp;B)</source>
        <translation>Scale &amp;bar</translation>
    </message>
    <message>
        <source>スケールバーの位置(&amp;P)</source>
        <translation>Scale bar &amp;position</translation>
    </message>
    <message>
        <source>右下(&amp;R)</source>
        <translation>Bottom &amp;right</translation>
    </message>
    <message>
        <source>左下(&amp;L)</source>
        <translation>Bottom &amp;left</translation>
    </message>
    <message>
        <source>右上(&amp;U)</source>
        <translation>&amp;Upper right</translation>
    </message>
    <message>
        <source>左上(&amp;E)</source>
        <translation>Upp&amp;er left</translation>
    </message>
    <message>
        <source>測定(&amp;M)</source>
        <translation>&amp;Measure</translation>
    </message>
    <message>
        <source>校正なし</source>
        <translation>Not calibrated</translation>
    </message>
</context>
<context>
    <name>CSaveDataDlg</name>
    <message>
        <source>データの保存</source>
        <translation>Saving Data</translation>
    </message>
    <message>
        <source>ｷｬﾝｾﾙ</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>CSelfExtractDlg</name>
    <message>
        <source>自己展開データの作成</source>
        <translation>Creating Self-Extracting Data</translation>
    </message>
    <message>
        <source>ｷｬﾝｾﾙ</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>自己展開ファイルの元になる実行ファイルが見つかりませんでした。
%1</source>
        <translation>The program a self-extracting file is made from was not found.
%1</translation>
    </message>
    <message>
        <source>自己展開ファイルの元になる実行ファイルが大きすぎます。
%1</source>
        <translation>The program a self-extracting file is made from is too large.
%1</translation>
    </message>
    <message>
        <source>自己展開ファイルの元になる実行ファイルが既に自己展開ファイルです。
%1</source>
        <translation>The program a self-extracting file is made from is already a self-extracting file.
%1</translation>
    </message>
    <message>
        <source>LUMデータが読み取れませんでした。
%1</source>
        <translation>The LUM data could not be read.
%1</translation>
    </message>
    <message>
        <source>作成するファイルに、元のデータや実行中のプログラムは指定できません。
%1</source>
        <translation>The file to create cannot be the source data or the running program.
%1</translation>
    </message>
    <message>
        <source>自己展開ファイルを作成できませんでした。
%1</source>
        <translation>The self-extracting file could not be created.
%1</translation>
    </message>
    <message>
        <source>データの読み込み中にエラーが発生しました。作成を中止しました。
%1</source>
        <translation>An error occurred while reading the data. The file was not created.
%1</translation>
    </message>
    <message>
        <source>自己展開ファイルの書き込みに失敗しました(ディスクの空き容量が不足している可能性があります)。
%1</source>
        <translation>The self-extracting file could not be written (the disk may be full).
%1</translation>
    </message>
    <message>
        <source>自己展開ファイルに実行の許可を設定できませんでした。
%1</source>
        <translation>The self-extracting file could not be made executable.
%1</translation>
    </message>
    <message>
        <source>ＬＵＭデータの選択</source>
        <translation>Choose LUM Data</translation>
    </message>
    <message>
        <source>自己展開ファイル (*.exe)</source>
        <translation>Self-extracting file (*.exe)</translation>
    </message>
    <message>
        <source>自己展開ＬＵＭデータの作成</source>
        <translation>Create Self-Extracting LUM Data</translation>
    </message>
    <message>
        <source>すべてのファイル (*)</source>
        <translation>All files (*)</translation>
    </message>
</context>
<context>
    <name>CStepJobDialog</name>
    <message>
        <source>ｷｬﾝｾﾙ</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>CTurnsightApp</name>
    <message>
        <source>無題</source>
        <translation>Untitled</translation>
    </message>
    <message>
        <source>%1 の色調の変更は保存されていません。保存しますか?</source>
        <translation>The colour tone changes to %1 have not been saved. Save them?</translation>
    </message>
    <message>
        <source>保存すると、色調を変えた画像を新しいデータファイルに書き出します。</source>
        <translation>Save writes the toned pictures into a new data file.</translation>
    </message>
</context>
<context>
    <name>CVideoDlg</name>
    <message>
        <source>動画として保存</source>
        <translation>Save as Video</translation>
    </message>
    <message>
        <source>ファイル名が指定されていません.</source>
        <translation>No file name is given.</translation>
    </message>
    <message>
        <source>ファイル名の拡張子は .mp4、.webm、.gif のいずれかです.</source>
        <translation>The file name must end in .mp4, .webm or .gif.</translation>
    </message>
    <message>
        <source>動画を保存できませんでした。</source>
        <translation>The video could not be saved.</translation>
    </message>
    <message>
        <source>ファイル名：</source>
        <translation>File name:</translation>
    </message>
    <message>
        <source>参照(&amp;B)</source>
        <translation>&amp;Browse...</translation>
    </message>
    <message>
        <source>傾き：</source>
        <translation>Tilt:</translation>
    </message>
    <message>
        <source>%1 度</source>
        <translation>%1 degrees</translation>
    </message>
    <message>
        <source>表示間隔：</source>
        <translation>Interval:</translation>
    </message>
    <message>
        <source>画像サイズ</source>
        <translation>Image size</translation>
    </message>
</context>
<context>
    <name>CWebPageDlg</name>
    <message>
        <source>Web ページとして出力</source>
        <translation>Save as Web Page</translation>
    </message>
    <message>
        <source>出力先フォルダが指定されていません.</source>
        <translation>No output folder has been chosen.</translation>
    </message>
    <message>
        <source>Web ページを出力できませんでした。</source>
        <translation>The web page could not be written.</translation>
    </message>
    <message>
        <source>出力先：</source>
        <translation>Folder:</translation>
    </message>
    <message>
        <source>参照(&amp;B)</source>
        <translation>&amp;Browse...</translation>
    </message>
    <message>
        <source>画像サイズ</source>
        <translation>Image size</translation>
    </message>
    <message>
        <source>%1 x %2 に収める</source>
        <translation>Fit into %1 x %2</translation>
    </message>
    <message>
        <source>元のサイズ</source>
        <translation>Original size</translation>
    </message>
    <message>
        <source>画像を埋め込んだ 1 つの HTML ファイル</source>
        <translation>One HTML file with the pictures embedded</translation>
    </message>
</context>
<context>
    <name>OutputControls</name>
    <message>
        <source>画像サイズ</source>
        <translation>Image size</translation>
    </message>
    <message>
        <source>画像形式</source>
        <translation>Format</translation>
    </message>
</context>
<context>
    <name>SaveDataCommands</name>
    <message>
        <source>ＬＵＭデータの保存</source>
        <translation>Save LUM Data</translation>
    </message>
    <message>
        <source>変化元ＬＵＭデータ</source>
        <translation>Source LUM Data</translation>
    </message>
    <message>
        <source>変化先ＬＵＭデータ</source>
        <translation>Converted LUM Data</translation>
    </message>
</context>
<context>
    <name>SaveImage</name>
    <message>
        <source>画像ファイルを保存出来ませんでした.</source>
        <translation>The image file could not be saved.</translation>
    </message>
    <message>
        <source>%1 はここでは書き出せません。.bmp、.jpg または .png を使ってください。</source>
        <translation>%1 is not written here: use .bmp, .jpg or .png</translation>
    </message>
</context>
</TS>
