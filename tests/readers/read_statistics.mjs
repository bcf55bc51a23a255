// Reads a KML document with togeojson and prints one line of JSON a path:
// its name and the properties that togeojson gives it, without the times
// of its points.
//   node read_statistics.mjs DOCUMENT
import fs from "node:fs";
import { kml } from "@tmcw/togeojson";
import { DOMParser } from "@xmldom/xmldom";

const text = fs.readFileSync(process.argv[2], "utf8");

for (const feature of kml(new DOMParser().parseFromString(text, "text/xml")).features) {
  const { coordinateProperties, ...properties } = feature.properties;
  console.log(JSON.stringify(properties));
}
