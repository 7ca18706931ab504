// Stands in for the conformance suite's glTF PBR shaders, which Wine's HLSL compiler does not
// take. Only interactive cases draw glTF models; the automated ones need shaders that Direct3D 11
// accepts and a vertex input signature that matches the suite's input layout.
struct VSInput
{
    float4 Position : POSITION;
    float3 Normal : NORMAL;
    float4 Tangent : TANGENT;
    float4 Color0 : COLOR0;
    float2 TexCoord0 : TEXCOORD0;
    uint ModelTransformIndex : TRANSFORMINDEX;
};

struct PSInput
{
    float4 Position : SV_POSITION;
    float4 Color0 : COLOR0;
};

PSInput VSMain(VSInput input)
{
    PSInput output;
    // Every input is used, so that none is dropped from the signature.
    float unused = dot(input.Normal, input.Tangent.xyz) + input.TexCoord0.x + input.ModelTransformIndex;
    output.Position = float4(input.Position.xyz, 1.0 + unused * 0.0);
    output.Color0 = input.Color0;
    return output;
}

float4 PSMain(PSInput input) : SV_TARGET
{
    return input.Color0;
}
