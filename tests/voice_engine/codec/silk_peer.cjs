// The codec tests' outside SILK peer: silk-wasm under Node, one file in and
// one out. Usage: node silk_peer.cjs encode|decode IN OUT RATE SILK_WASM_DIR
const fs = require('fs');
const [, , action, input, output, rate, wasmDir] = process.argv;
const silk = require(wasmDir + '/lib/index.cjs');

(async () => {
  const data = fs.readFileSync(input);
  const result = action === 'encode' ? await silk.encode(data, Number(rate)) : await silk.decode(data, Number(rate));
  fs.writeFileSync(output, Buffer.from(result.data));
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
