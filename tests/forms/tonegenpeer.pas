{ Interoperability peer for the stored-form tests: a component with the
  tone generator's published properties and partial block, read and
  written by Free Pascal's own form stream.

    tonegenpeer read FILE          reads a binary or text form, prints it
    tonegenpeer write FILE bin|text writes a form with fixed values, prints them

  The printout is one "Name=Value" line per property and slot; floats as
  the hex digits of their single-precision bits. }
program tonegenpeer;

{$mode objfpc}{$H+}

uses
  Classes, SysUtils, TypInfo;

type
  TTGWave = (tgSine, tgSquare, tgTriangle, tgSawtooth, tgNoise);
  TTGResolution = (tg16Bit, tg8Bit);
  TTGQuality = (tgHiQ, tgLoQ);
  TTGAMLevel = (tgAMLevel1, tgAMLevel2, tgAMLevel3, tgAMLevel4,
                tgAMLevel5, tgAMLevel6, tgAMLevel7, tgAMLevel8);

  TToneGen = class(TComponent)
  private
    FFrequency, FDuration: SmallInt;
    FWaveform: TTGWave;
    FAttack, FHold, FDecay, FSustain, FRelease: SmallInt;
    FAsync, FLoop: LongBool;
    FResolution: TTGResolution;
    FQuality: TTGQuality;
    FLeftVolume, FRightVolume: SmallInt;
    FStereo: LongBool;
    FAMLevel: TTGAMLevel;
    FAMAmplitude: SmallInt;
    FAMWaveform: TTGWave;
    FAMFrequency: Single;
    FAMUseMultiplier: LongBool;
    Amps: array[0..7] of SmallInt;
    Waves: array[0..7] of Byte;
    Freqs: array[0..7] of Single;
    procedure ReadAM(S: TStream);
    procedure WriteAM(S: TStream);
  protected
    procedure DefineProperties(Filer: TFiler); override;
  public
    constructor Create(AOwner: TComponent); override;
  published
    property Frequency: SmallInt read FFrequency write FFrequency default 440;
    property Duration: SmallInt read FDuration write FDuration default 100;
    property Waveform: TTGWave read FWaveform write FWaveform default tgSine;
    property Attack: SmallInt read FAttack write FAttack default 10;
    property Hold: SmallInt read FHold write FHold default 5;
    property Decay: SmallInt read FDecay write FDecay default 20;
    property Sustain: SmallInt read FSustain write FSustain default 50;
    property Release: SmallInt read FRelease write FRelease default 30;
    property Async: LongBool read FAsync write FAsync default True;
    property Loop: LongBool read FLoop write FLoop default False;
    property Resolution: TTGResolution read FResolution write FResolution default tg16Bit;
    property Quality: TTGQuality read FQuality write FQuality default tgHiQ;
    property LeftVolume: SmallInt read FLeftVolume write FLeftVolume default 100;
    property RightVolume: SmallInt read FRightVolume write FRightVolume default 100;
    property Stereo: LongBool read FStereo write FStereo default False;
    property AMLevel: TTGAMLevel read FAMLevel write FAMLevel default tgAMLevel1;
    property AMAmplitude: SmallInt read FAMAmplitude write FAMAmplitude;
    property AMWaveform: TTGWave read FAMWaveform write FAMWaveform;
    property AMFrequency: Single read FAMFrequency write FAMFrequency;
    property AMUseMultiplier: LongBool read FAMUseMultiplier write FAMUseMultiplier default True;
  end;

constructor TToneGen.Create(AOwner: TComponent);
var
  i: Integer;
begin
  inherited Create(AOwner);
  FFrequency := 440; FDuration := 100; FAttack := 10; FHold := 5;
  FDecay := 20; FSustain := 50; FRelease := 30; FAsync := True;
  FLeftVolume := 100; FRightVolume := 100; FAMUseMultiplier := True;
  for i := 0 to 7 do
    Freqs[i] := (i + 1) / 2;
  FAMFrequency := 0.5;
end;

function Get32(S: TStream): LongInt;
begin
  Result := 0;
  S.ReadBuffer(Result, 4);
  Result := LEtoN(Result);
end;

procedure Put32(S: TStream; V: LongInt);
begin
  V := NtoLE(V);
  S.WriteBuffer(V, 4);
end;

procedure TToneGen.ReadAM(S: TStream);
var
  n, i: LongInt;
  bits: LongWord;
begin
  n := Get32(S);
  for i := 0 to n do
  begin
    Amps[i] := SmallInt(Get32(S));
    Waves[i] := Byte(Get32(S));
    bits := LongWord(Get32(S));
    Move(bits, Freqs[i], 4);
  end;
end;

procedure TToneGen.WriteAM(S: TStream);
var
  i: Integer;
  bits: LongWord;
begin
  Put32(S, 7);
  for i := 0 to 7 do
  begin
    Put32(S, Amps[i]);
    Put32(S, Waves[i]);
    Move(Freqs[i], bits, 4);
    Put32(S, LongInt(bits));
  end;
end;

procedure TToneGen.DefineProperties(Filer: TFiler);
begin
  inherited DefineProperties(Filer);
  Filer.DefineBinaryProperty('AMArrayData', @ReadAM, @WriteAM, True);
end;

function Bits(F: Single): string;
var
  B: LongWord;
begin
  Move(F, B, 4);
  Result := IntToHex(B, 8);
end;

function Bool(B: LongBool): string;
begin
  if B then Result := 'True' else Result := 'False';
end;

procedure Dump(T: TToneGen);
var
  i: Integer;
begin
  WriteLn('Name=', T.Name);
  WriteLn('Frequency=', T.Frequency);
  WriteLn('Duration=', T.Duration);
  WriteLn('Waveform=', GetEnumName(TypeInfo(TTGWave), Ord(T.Waveform)));
  WriteLn('Attack=', T.Attack);
  WriteLn('Hold=', T.Hold);
  WriteLn('Decay=', T.Decay);
  WriteLn('Sustain=', T.Sustain);
  WriteLn('Release=', T.Release);
  WriteLn('Async=', Bool(T.Async));
  WriteLn('Loop=', Bool(T.Loop));
  WriteLn('Resolution=', GetEnumName(TypeInfo(TTGResolution), Ord(T.Resolution)));
  WriteLn('Quality=', GetEnumName(TypeInfo(TTGQuality), Ord(T.Quality)));
  WriteLn('LeftVolume=', T.LeftVolume);
  WriteLn('RightVolume=', T.RightVolume);
  WriteLn('Stereo=', Bool(T.Stereo));
  WriteLn('AMLevel=', GetEnumName(TypeInfo(TTGAMLevel), Ord(T.AMLevel)));
  WriteLn('AMAmplitude=', T.AMAmplitude);
  WriteLn('AMWaveform=', GetEnumName(TypeInfo(TTGWave), Ord(T.AMWaveform)));
  WriteLn('AMFrequency=', Bits(T.AMFrequency));
  WriteLn('AMUseMultiplier=', Bool(T.AMUseMultiplier));
  WriteLn('Left=', LongRec(T.DesignInfo).Lo);
  WriteLn('Top=', LongRec(T.DesignInfo).Hi);
  for i := 0 to 7 do
    WriteLn('Slot', i + 1, '=', T.Amps[i], ' ', T.Waves[i], ' ', Bits(T.Freqs[i]));
end;

procedure ReadForm(const FileName: string);
var
  T: TToneGen;
  Input, Binary: TMemoryStream;
  Sig: array[0..3] of Char;
begin
  T := TToneGen.Create(nil);
  Input := TMemoryStream.Create;
  Binary := TMemoryStream.Create;
  try
    Input.LoadFromFile(FileName);
    Sig := #0#0#0#0;
    Input.Read(Sig, 4);
    Input.Position := 0;
    if Sig = 'TPF0' then
      Binary.LoadFromStream(Input)
    else
      ObjectTextToBinary(Input, Binary);
    Binary.Position := 0;
    Binary.ReadComponent(T);
    Dump(T);
  finally
    Binary.Free;
    Input.Free;
    T.Free;
  end;
end;

procedure WriteForm(const FileName, Kind: string);
var
  T: TToneGen;
  Binary, Text: TMemoryStream;
  i: Integer;
begin
  T := TToneGen.Create(nil);
  Binary := TMemoryStream.Create;
  Text := TMemoryStream.Create;
  try
    T.Name := 'PeerGen';
    T.Frequency := 1234; T.Duration := 32000; T.Waveform := tgNoise;
    T.Attack := 1; T.Hold := 0; T.Decay := 99; T.Sustain := 100; T.Release := 7;
    T.Async := False; T.Loop := True; T.Resolution := tg8Bit; T.Quality := tgLoQ;
    T.LeftVolume := 0; T.RightVolume := 42; T.Stereo := True;
    T.AMLevel := tgAMLevel6; T.AMAmplitude := 77; T.AMWaveform := tgSawtooth;
    T.AMFrequency := 1 / 3; T.AMUseMultiplier := False;
    T.DesignInfo := (16 shl 16) or 48;
    for i := 0 to 7 do
    begin
      T.Amps[i] := (i * 37 - 100);
      T.Waves[i] := i mod 5;
      T.Freqs[i] := (i + 1) * 1.1;
    end;
    T.Amps[7] := -32768;
    T.Freqs[0] := -0.0;
    Binary.WriteComponent(T);
    if Kind = 'text' then
    begin
      Binary.Position := 0;
      ObjectBinaryToText(Binary, Text);
      Text.SaveToFile(FileName);
    end
    else
      Binary.SaveToFile(FileName);
    Dump(T);
  finally
    Text.Free;
    Binary.Free;
    T.Free;
  end;
end;

begin
  try
    if (ParamCount = 2) and (ParamStr(1) = 'read') then
      ReadForm(ParamStr(2))
    else if (ParamCount = 3) and (ParamStr(1) = 'write') then
      WriteForm(ParamStr(2), ParamStr(3))
    else
    begin
      WriteLn(StdErr, 'usage: tonegenpeer read FILE | write FILE bin|text');
      Halt(2);
    end;
  except
    on E: Exception do
    begin
      WriteLn(StdErr, E.ClassName, ': ', E.Message);
      Halt(1);
    end;
  end;
end.
