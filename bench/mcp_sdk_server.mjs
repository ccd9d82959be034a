// The yardstick of bench/mcp_vs_sdk.sh: a minimal MCP server on standard input and output written
// with the official TypeScript SDK (the copy that tests/mcp_client pins), whose one tool `draw`
// sets `pixel` operations in a 320x256 page of palette registers.
import path from 'node:path';
import {fileURLToPath, pathToFileURL} from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const modules = path.join(here, '..', 'tests', 'mcp_client', 'node_modules');
const load = (file) => import(pathToFileURL(path.join(modules, file)).href);

const {McpServer} = await load('@modelcontextprotocol/sdk/dist/esm/server/mcp.js');
const {StdioServerTransport} = await load('@modelcontextprotocol/sdk/dist/esm/server/stdio.js');
const {z} = await load('zod/index.js');

const WIDTH = 320;
const HEIGHT = 256;
const page = new Uint8Array(WIDTH * HEIGHT);
let revision = 0;

const server = new McpServer({name: 'sdk-yardstick', version: '0.1.0'});
server.registerTool(
    'draw',
    {
      description: 'Pose des pixels (registre 0-255) sur une page 320x256.',
      inputSchema: {
        ops: z.array(
            z.object({
              op: z.literal('pixel'),
              x: z.number().int(),
              y: z.number().int(),
              color: z.number().int().min(0).max(255),
            }),
            ),
      },
    },
    async ({ops}) => {
      for (const {x, y, color} of ops) {
        if (x >= 0 && y >= 0 && x < WIDTH && y < HEIGHT) page[y * WIDTH + x] = color;
      }
      revision += 1;
      return {
        content: [
          {
            type: 'text',
            text:
                `${ops.length} opération(s) dessinée(s) ; ${WIDTH}x${HEIGHT}, révision ${revision}`
          },
        ],
      };
    },
);

await server.connect(new StdioServerTransport());
