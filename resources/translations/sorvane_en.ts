<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ja_JP">
<context>
    <name>Sorvane</name>
    <message>
        <source>使用MIDIデバイス</source>
        <translation>MIDI device</translation>
    </message>
    <message>
        <source>使用音源</source>
        <translation>Sound module</translation>
    </message>
    <message>
        <source>音源に対してリセットを行わない</source>
        <translation>Don't reset the sound module</translation>
    </message>
    <message>
        <source>マウスで演奏も行う(または筆圧未対応ペンタブレット)</source>
        <translation>Play with the mouse too (or a pen without pressure)</translation>
    </message>
    <message>
        <source>演奏モード</source>
        <translation>Layout</translation>
    </message>
    <message>
        <source>オリジナル演奏モード用設定ファイル</source>
        <translation>Your own layout file</translation>
    </message>
    <message>
        <source>読み込み</source>
        <translation>Browse…</translation>
    </message>
    <message>
        <source>演奏開始</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>鍵盤作成</source>
        <translation>Edit Layout</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>設定変更</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>ｷｬﾝｾﾙ</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>MPEで演奏する(1音ごとに別のMIDIチャンネル)</source>
        <translation>Play in MPE (a MIDI channel for each note)</translation>
    </message>
    <message>
        <source>MPEゾーン(マネージャー:チャンネル1)</source>
        <translation>MPE zone (manager: channel 1)</translation>
    </message>
    <message>
        <source>メンバーチャンネル数</source>
        <translation>Member channels</translation>
    </message>
    <message>
        <source>チャンネル2～16</source>
        <translation>Channels 2–16</translation>
    </message>
    <message>
        <source>ピッチベンド幅(半音)</source>
        <translation>Bend range (semitones)</translation>
    </message>
    <message>
        <source>CC74(音色)</source>
        <translation>CC74 (timbre)</translation>
    </message>
    <message>
        <source>セル内の位置</source>
        <translation>Cell position</translation>
    </message>
    <message>
        <source>ペンの傾き</source>
        <translation>Pen tilt</translation>
    </message>
    <message>
        <source>チャンネルモード</source>
        <translation>Channel mode</translation>
    </message>
    <message>
        <source>ペンの傾きで送るコントロール番号</source>
        <translation>Controller for the pen's tilt</translation>
    </message>
    <message>
        <source>メインメニュー</source>
        <translation>Start Menu</translation>
    </message>
    <message>
        <source>音源設定</source>
        <translation>Sound Module</translation>
    </message>
    <message>
        <source>MPE設定</source>
        <translation>MPE Settings</translation>
    </message>
    <message>
        <source>MIDIチャンネル番号</source>
        <translation>MIDI channel</translation>
    </message>
    <message>
        <source>音色番号</source>
        <translation>Program</translation>
    </message>
    <message>
        <source>試聴</source>
        <translation>Listen</translation>
    </message>
    <message>
        <source>バンク  MSB</source>
        <translation>Bank MSB</translation>
    </message>
    <message>
        <source>適用</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>自動設定</source>
        <translation>Auto Grid</translation>
    </message>
    <message>
        <source>音程の配置(縦x横+開始音程で128以下)</source>
        <translation>Notes (rows × columns + first note, up to 128)</translation>
    </message>
    <message>
        <source>縦</source>
        <translation>Rows</translation>
    </message>
    <message>
        <source>x  横</source>
        <translation>×</translation>
    </message>
    <message>
        <source>ボリュームもマッピング</source>
        <translation>Map velocity too</translation>
    </message>
    <message>
        <source>音程範囲</source>
        <translation>Notes</translation>
    </message>
    <message>
        <source>～</source>
        <translation>to</translation>
    </message>
    <message>
        <source>音量範囲</source>
        <translation>Velocity</translation>
    </message>
    <message>
        <source>色の設定</source>
        <translation>Color…</translation>
    </message>
    <message>
        <source>背景色の設定</source>
        <translation>Background…</translation>
    </message>
    <message>
        <source>消音感度</source>
        <translation>Release</translation>
    </message>
    <message>
        <source>音程の配置順(低 -&gt; 高)</source>
        <translation>Note order (low → high)</translation>
    </message>
    <message>
        <source>押したまま位置を変えた場合でも、音色(ノート番号)を変化させる</source>
        <translation>Change the note when the pen moves while it is down</translation>
    </message>
    <message>
        <source>エクスプレッションで音量を変化させる</source>
        <translation>Change the volume with expression</translation>
    </message>
    <message>
        <source>ピッチベンドチェンジ</source>
        <translation>Pitch bend</translation>
    </message>
    <message>
        <source>ピッチベンドセンシビリティ</source>
        <translation>Bend sensitivity</translation>
    </message>
    <message>
        <source>リバーブ</source>
        <translation>Reverb</translation>
    </message>
    <message>
        <source>パンポット</source>
        <translation>Pan</translation>
    </message>
    <message>
        <source>コーラス</source>
        <translation>Chorus</translation>
    </message>
    <message>
        <source>ポルタメント</source>
        <translation>Portamento</translation>
    </message>
    <message>
        <source>鍵盤設定</source>
        <translation>Keyboard Settings</translation>
    </message>
    <message>
        <source>現在設定中の内容が消えてしまいますが宜しいですか?</source>
        <translation>The layout you are editing will be lost. Continue?</translation>
    </message>
    <message>
        <source>終了確認</source>
        <translation>Quit Sorvane</translation>
    </message>
    <message>
        <source>ファイルを開く</source>
        <translation>Open Layout</translation>
    </message>
    <message>
        <source>ファイルに保存</source>
        <translation>Save Layout As</translation>
    </message>
    <message>
        <source>アプリケーションを終了させますが設定を保存しますか?</source>
        <translation>Sorvane will quit. Save the layout first?</translation>
    </message>
    <message>
        <source>確認</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>終了しますが宜しいですか?</source>
        <translation>Quit Sorvane?</translation>
    </message>
    <message>
        <source>チャンネル2</source>
        <translation>Channel 2</translation>
    </message>
    <message>
        <source>チャンネル2～%d</source>
        <translation>Channels 2–%d</translation>
    </message>
    <message>
        <source>設定保存に失敗しました</source>
        <translation>The settings could not be saved.</translation>
    </message>
    <message>
        <source>エラー</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>ユーザ設定タブレットモード</source>
        <translation>Your own layout (from a file)</translation>
    </message>
    <message>
        <source>サンプル1-ピアノ[筆圧使用]</source>
        <translation>Sample 1: Piano (pressure)</translation>
    </message>
    <message>
        <source>サンプル2-ピアノ</source>
        <translation>Sample 2: Piano</translation>
    </message>
    <message>
        <source>サンプル3-トランペット</source>
        <translation>Sample 3: Trumpet</translation>
    </message>
    <message>
        <source>サンプル4[筆圧使用]</source>
        <translation>Sample 4 (pressure)</translation>
    </message>
    <message>
        <source>サンプル5</source>
        <translation>Sample 5</translation>
    </message>
    <message>
        <source>サンプル6</source>
        <translation>Sample 6</translation>
    </message>
    <message>
        <source>サンプル7[筆圧使用]</source>
        <translation>Sample 7 (pressure)</translation>
    </message>
    <message>
        <source>サンプル8-ギター[筆圧使用]</source>
        <translation>Sample 8: Guitar (pressure)</translation>
    </message>
    <message>
        <source>サンプル9-ドラム[筆圧使用]</source>
        <translation>Sample 9: Drums (pressure)</translation>
    </message>
    <message>
        <source>演奏する鍵盤の設定ファイルが指定されていません。</source>
        <translation>Choose the layout file to play.</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Sorvaneは既に起動しています。</source>
        <translation>Sorvane is already running.</translation>
    </message>
    <message>
        <source>データの読出しに失敗しました</source>
        <translation>The layout could not be read.</translation>
    </message>
    <message>
        <source>ロードデータの種類が指定演奏モードのものと異なります。</source>
        <translation>The file holds another kind of layout than the one chosen.</translation>
    </message>
    <message>
        <source>ロードデータのバージョンが異なるため正常にロードできていないかもしれませんが、このまま続けますか?</source>
        <translation>The layout file comes from another version and may not have loaded correctly. Continue?</translation>
    </message>
    <message>
        <source>ロードデータと現在の画面サイズが異なります。設定内容が変更される可能性がありますが、データを画面サイズに合わせますか?(合わせない場合、配置が異常になる可能性があります。また、キャンセルでロードを中止します。)</source>
        <translation>The layout was made for another screen size. Fit it to this screen? Its keyboards may change. (Without fitting they may be placed wrongly; Cancel stops loading.)</translation>
    </message>
    <message>
        <source>ロードデータと現在使用しているタブレットの設定が異なるため、動作が異なるかもしれません。</source>
        <translation>The layout was made with other tablet settings, so it may play differently.</translation>
    </message>
    <message>
        <source>ロードデータの鍵盤番号 %s のMIDIチャンネルが0から15の範囲外だったため、15に変更しました。</source>
        <translation>The MIDI channel of keyboard %s in the layout was outside 0 to 15 and is now 15.</translation>
    </message>
    <message>
        <source>ファイルパスの取得に失敗しました。</source>
        <translation>The file name could not be read.</translation>
    </message>
    <message>
        <source>ファイルパスの取得に失敗しました。指定ファイルパスを確認してください。</source>
        <translation>The file name could not be read. Check the file's path.</translation>
    </message>
    <message>
        <source>設定読出し失敗</source>
        <translation>Open Failed</translation>
    </message>
    <message>
        <source>MIDIデバイスのオープンに失敗しました。他のアプリケーションを終了させ、再度立ち上げなおしてみてください。</source>
        <translation>The MIDI device could not be opened. Close other programs that use it and try again.</translation>
    </message>
    <message>
        <source>MIDIデバイスのオープンに失敗しました。内蔵シンセサイザーの音声出力を開けませんでした(JACK、PulseAudio、ALSAの順に試しました)。JACKサーバーかPulseAudioを起動するか、PulseAudio(PipeWireではpipewire-pulse)をインストールしてから、再度演奏開始してみてください。</source>
        <translation>The MIDI device could not be opened: the built-in synthesizer found no sound output (it tried JACK, PulseAudio and ALSA, in that order). Start a JACK server or PulseAudio, or install PulseAudio (pipewire-pulse on PipeWire), then press Play again.</translation>
    </message>
    <message>
        <source>録音バッファが一杯になったため録音を停止しました。保存するには録音を終了してください。</source>
        <translation>Recording stopped because its buffer is full. Stop the recording to save it.</translation>
    </message>
    <message>
        <source>録音停止</source>
        <translation>Recording Stopped</translation>
    </message>
    <message>
        <source>MIDIファイルに保存</source>
        <translation>Save MIDI File</translation>
    </message>
    <message>
        <source>MIDIファイルの保存に失敗しました。</source>
        <translation>The MIDI file could not be saved.</translation>
    </message>
    <message>
        <source>保存失敗</source>
        <translation>Save Failed</translation>
    </message>
    <message>
        <source>ファイルパスが取得できませんでした。保存せずデータを破棄しますか?</source>
        <translation>No file name was given. Discard the recording without saving it?</translation>
    </message>
    <message>
        <source>データ破棄確認</source>
        <translation>Discard Recording</translation>
    </message>
    <message>
        <source>記録スペースの確保に失敗しました。</source>
        <translation>There is not enough memory to record.</translation>
    </message>
    <message>
        <source>録音失敗</source>
        <translation>Recording Failed</translation>
    </message>
    <message>
        <source>MIDIデバイスとの接続が切れました。音源設定から開き直してください。</source>
        <translation>The MIDI device was disconnected. Open it again from Sound Module.</translation>
    </message>
    <message>
        <source>MIDI設定の呼出しに失敗しました。指定した設定に異常が無いか確認してください。</source>
        <translation>The MIDI settings could not be sent. Check the keyboards' settings.</translation>
    </message>
    <message>
        <source>画面のロードに失敗しました。設定に異常が無いか確認してください。</source>
        <translation>The screen could not be built. Check the keyboards' settings.</translation>
    </message>
    <message>
        <source>設定</source>
        <translation>Settings…</translation>
    </message>
    <message>
        <source>音程と音量の配置(低 -&gt; 高 | 小 -&gt; 大)</source>
        <translation>Note and velocity order (low → high | soft → loud)</translation>
    </message>
    <message>
        <source>鍵盤データの読出しに失敗しました</source>
        <translation>The keyboard's settings could not be read.</translation>
    </message>
    <message>
        <source>データの保存に失敗しました</source>
        <translation>The settings could not be stored.</translation>
    </message>
    <message>
        <source>同じチャンネルを利用する他の鍵盤の設定を変更しました。(共存できないパラメータに食い違いがありました。)</source>
        <translation>The other keyboards on the same channel were changed too (their settings conflicted).</translation>
    </message>
    <message>
        <source>この鍵盤を削除して良いですか</source>
        <translation>Delete this keyboard?</translation>
    </message>
    <message>
        <source>削除確認</source>
        <translation>Delete Keyboard</translation>
    </message>
    <message>
        <source>鍵盤は32個までです。</source>
        <translation>There can be at most 32 keyboards.</translation>
    </message>
    <message>
        <source>内部エラーにより設定の上書きに失敗しました。</source>
        <translation>An internal error kept the layout from being saved.</translation>
    </message>
    <message>
        <source>内部エラーによりデータの処理に失敗しました。再起動してください。</source>
        <translation>An internal error occurred. Restart Sorvane.</translation>
    </message>
    <message>
        <source>削除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>設定の保存に失敗しました。他のファイル名で試してみてください。</source>
        <translation>The layout could not be saved. Try another file name.</translation>
    </message>
    <message>
        <source>設定保存失敗</source>
        <translation>Save Failed</translation>
    </message>
    <message>
        <source>録音開始</source>
        <translation>Start Recording</translation>
    </message>
    <message>
        <source>録音終了(保存)</source>
        <translation>Stop Recording and Save</translation>
    </message>
    <message>
        <source>設定保存</source>
        <translation>Save As…</translation>
    </message>
    <message>
        <source>上書き保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>設定読出し</source>
        <translation>Open…</translation>
    </message>
    <message>
        <source>起動メニューへ</source>
        <translation>Start Menu</translation>
    </message>
    <message>
        <source>設定モードへ</source>
        <translation>Edit Mode</translation>
    </message>
    <message>
        <source>演奏モードへ</source>
        <translation>Play Mode</translation>
    </message>
</context>
<context>
    <name>Desktop</name>
    <message>
        <source>画面MIDI楽器</source>
        <translation>Screen MIDI Instrument</translation>
    </message>
    <message>
        <source>画面全体に並べた鍵盤をペンタブレットやマウスで弾くMIDI楽器</source>
        <translation>Play MIDI notes with a pen tablet or the mouse on keyboards laid out over the whole screen</translation>
    </message>
    <message>
        <source>画面全体に並べた鍵盤をペンタブレットで弾くMIDI楽器</source>
        <translation>Play MIDI with a pen tablet on keyboards laid over the whole screen</translation>
    </message>
    <message>
        <source>Sorvaneはペンタブレット(またはマウス)と画面全体をMIDI楽器にします。画面には最大32個の長方形の鍵盤を置け、それぞれがセルの格子です。セルに触れると音が鳴り、音程は鍵盤の配置順に、音量はペンの筆圧か鍵盤内の位置に従います。</source>
        <translation>Sorvane turns a pen tablet, or the mouse, and the whole screen into a MIDI instrument. The screen holds up to 32 rectangular keyboards, each a grid of cells; touching a cell plays a note whose pitch follows the keyboard's arrangement order and whose loudness follows the pen's pressure or the position in the keyboard.</translation>
    </message>
    <message>
        <source>音はペンに合わせて移り、ベンドし、強弱を変え、ペンの速さに応じた遅れの後に止まります。鍵盤は設定モードで配置し、演奏モードで弾きます。演奏はスタンダードMIDIファイルとして録音でき、配置は設定ファイル(.plt)に保存されます。表示は日本語または英語です。ALSAまたはJACKでMIDIを送り、内蔵シンセサイザーを備えるので、MIDI機器のないマシンでも音が出ます。</source>
        <translation>Notes slide, bend and swell with the pen and end after a delay that grows with the pen's speed. Keyboards are laid out in setting mode and played in play mode; takes are recorded as Standard MIDI Files and layouts are kept in layout (.plt) files. The interface is in Japanese or English. Sorvane sends MIDI through ALSA or JACK and has a built-in synthesizer, so it sounds on a machine without any MIDI device.</translation>
    </message>
    <message>
        <source>Sorvane 演奏モード</source>
        <translation>Sorvane play mode</translation>
    </message>
    <message>
        <source>Sorvane 設定モード</source>
        <translation>Sorvane edit mode</translation>
    </message>
    <message>
        <source>演奏面: 鍵盤のセルにペン、マウスまたは指で触れると音が鳴ります。メニューは右ボタン、メニューキーまたはShift+F10で開きます。</source>
        <translation>Play surface: touch a cell of a keyboard with the pen, the mouse or a finger to play its note. The right button, the Menu key or Shift+F10 opens the menu.</translation>
    </message>
    <message>
        <source>設定面: 背景をドラッグすると鍵盤ができ、鍵盤はドラッグで移動し、端をドラッグすると大きさが変わります。メニューは右ボタン、メニューキーまたはShift+F10で開きます。</source>
        <translation>Edit surface: drag on the background to make a keyboard, drag a keyboard to move it and its edge to resize it. The right button, the Menu key or Shift+F10 opens the menu.</translation>
    </message>
    <message>
        <source>鍵盤 %d</source>
        <translation>Keyboard %d</translation>
    </message>
    <message>
        <source>ドラッグで移動し、端をドラッグすると大きさが変わります。Deleteキーで削除し、メニューは右ボタン、メニューキーまたはShift+F10で開きます。</source>
        <translation>Drag to move it and drag its edge to resize it. Delete removes it; the right button, the Menu key or Shift+F10 opens its menu.</translation>
    </message>
</context>
</TS>
